// The error boxes: shown at once on the user-interface thread; from a worker thread posted
// without making the worker wait, and at most one open or queued per worker thread.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "platform/Trace.h"
#include "ui/ErrorBoxes.h"

#include <QMessageBox>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace quavix::test;

class ErrorBoxesTest : public QObject {
    Q_OBJECT

    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
    };
    static Seen Inspect(QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        Seen seen;
        if (box != nullptr)
            seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget()};
        return seen;
    }

private slots:
    void uiThreadBoxIsModalAndShownAtOnce() {
        QWidget owner;
        CErrorBoxes boxes(&owner);
        Seen seen;
        CModalCloser closer([&](QWidget* w) { seen = Inspect(w); });
        ShowErrorBox("IDirectSoundCapture::CreateCaptureBuffer", "DSERR_BADFORMAT");
        // the call returned only after the box had been shown and closed
        QCOMPARE(closer.Count(), 1);
        QCOMPARE(seen.title, QStringLiteral("DSERR_BADFORMAT"));
        QCOMPARE(seen.text, QStringLiteral("IDirectSoundCapture::CreateCaptureBuffer"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.parent, &owner);
    }

    void workerNeverWaitsAndOpensOneBoxAtATime() {
        QWidget owner;
        CErrorBoxes boxes(&owner);
        std::vector<QString> titles;
        CModalCloser closer([&](QWidget* w) { titles.push_back(Inspect(w).title); });
        std::atomic<int> returned{0};
        std::thread worker([&] {
            for (const char* title : {"E_FAIL", "DSERR_BUFFERLOST", "DSERR_NODRIVER"}) {
                ShowErrorBox("IDirectSoundCaptureBuffer::Lock", title);
                ++returned;
            }
        });
        worker.join(); // returns although the UI thread has shown nothing yet
        QCOMPARE(returned.load(), 3);
        QTRY_COMPARE(closer.Count(), 1);
        QTest::qWait(100);
        QCOMPARE(closer.Count(), 1);
        QCOMPARE(titles.front(), QStringLiteral("E_FAIL"));
        // once that box is closed the thread may open another
        std::thread again([] { ShowErrorBox("IDirectSoundCaptureBuffer::Unlock", "E_INVALIDARG"); });
        again.join();
        QTRY_COMPARE(closer.Count(), 2);
        QCOMPARE(titles.back(), QStringLiteral("E_INVALIDARG"));
    }

    void removingTheServiceRestoresTheDefault() {
        {
            QWidget owner;
            CErrorBoxes boxes(&owner);
        }
        CModalCloser closer;
        ShowErrorBox("text", "title"); // the default handler writes to standard error
        QTest::qWait(50);
        QCOMPARE(closer.Count(), 0);
    }
};

QTEST_MAIN(ErrorBoxesTest)
#include "error_boxes_test.moc"
