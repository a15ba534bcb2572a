// The error boxes: shown at once on the user-interface thread; from a worker thread posted
// without making the worker wait, and at most one open or queued per worker thread.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "platform/Trace.h"
#include "ui/ErrorBoxes.h"

#include <QMessageBox>
#include <QTemporaryFile>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace quavix::test;

namespace {

// The dialog's trace lines while it lives, with tracing on.
class CDialogTrace {
public:
    CDialogTrace() {
        TraceSetSink([this](std::string_view source, int, std::string_view text) {
            if (source != "quavixdlg")
                return;
            const std::lock_guard<std::mutex> guard(m_Lock);
            m_Text.append(text);
        });
        TraceEnable(true);
    }
    ~CDialogTrace() {
        TraceEnable(false);
        TraceSetSink({});
    }
    QString Text() {
        const std::lock_guard<std::mutex> guard(m_Lock);
        return QString::fromStdString(m_Text);
    }

private:
    std::mutex m_Lock;
    std::string m_Text;
};

// What this process writes to standard error while it lives, from any layer.
class CStandardErrorCapture {
public:
    CStandardErrorCapture() {
        if (!m_File.open())
            return;
        std::fflush(stderr);
        m_Saved = dup(2);
        dup2(m_File.handle(), 2);
    }
    ~CStandardErrorCapture() { Restore(); }
    QString Text() {
        Restore();
        m_File.seek(0);
        return QString::fromUtf8(m_File.readAll());
    }

private:
    void Restore() {
        if (m_Saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_Saved, 2);
        close(m_Saved);
        m_Saved = -1;
    }
    QTemporaryFile m_File;
    int m_Saved = -1;
};

} // namespace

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
        CDialogTrace trace;
        std::atomic<int> returned{0};
        std::thread worker([&] {
            for (const char* title : {"E_FAIL", "DSERR_BUFFERLOST", "DSERR_NODRIVER"}) {
                ShowErrorBox("IDirectSoundCaptureBuffer::Lock", title);
                ++returned;
            }
        });
        worker.join(); // returns although the UI thread has shown nothing yet
        QCOMPARE(returned.load(), 3);
        // the worker's second and third requests went to the trace while its first was queued
        QVERIFY2(trace.Text().contains(QStringLiteral("error box not shown, one of this thread's is open: "
                                                      "DSERR_BUFFERLOST")),
                 qPrintable(trace.Text()));
        QVERIFY(trace.Text().contains(QStringLiteral("DSERR_NODRIVER")));
        QTRY_COMPARE(closer.Count(), 1);
        // everything the worker posted has been handled now: still the one box
        QCoreApplication::sendPostedEvents();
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
        CStandardErrorCapture standardError;
        ShowErrorBox("text", "title"); // the default handler writes to standard error
        QCOMPARE(standardError.Text(), QStringLiteral("title: text\n"));
        QCoreApplication::sendPostedEvents(); // nothing was posted for a box either
        QCOMPARE(closer.Count(), 0);
    }
};

QTEST_MAIN(ErrorBoxesTest)
#include "error_boxes_test.moc"
