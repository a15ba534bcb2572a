// What reports change is shown at the display's pace: a burst of records costs one repaint of
// the plot per frame, and a field shows its first text at once and the latest of a burst at the
// frame's end. In the dialog the detector's messages come at the same pace: the first after a
// quiet spell at once, the rest of a frame together at its end, with one repaint of the window
// for the plot and the fields; Stop first handles what the capture reported.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"
#include "ui/DisplayFrame.h"
#include "ui/FieldPacer.h"
#include "ui/FrameClock.h"
#include "ui/MagnitudesView.h"

#include "platform/sound/simulated/SimulatedSoundSystem.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// Counts the paints a widget receives.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int m_Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        m_Paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Counts what reaches a window: its repaints (one update request repaints every widget in it
// that changed) and the posted events of the program's own types.
class CWindowCounter : public QObject {
public:
    explicit CWindowCounter(QWidget* window) { window->installEventFilter(this); }
    int m_Repaints = 0;
    int m_OwnEvents = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        m_Repaints += event->type() == QEvent::UpdateRequest;
        m_OwnEvents += event->type() >= QEvent::User && event->type() <= QEvent::MaxUser;
        return false;
    }
};

using namespace quavix::test;

void PostKey(CQuavixDlg& dialog, char key) {
    dialog.PostMessage(WM_DTMF_KEY, WPARAM(key), 0);
}

void PostMagnitudes(CQuavixDlg& dialog, double value) {
    auto* record = new CMagnitudes();
    (*record)[5] = value;
    dialog.PostMessage(WM_DTMF_MAGNITUDES, 0, reinterpret_cast<LPARAM>(record));
}
} // namespace

class DisplayPacingTest : public QObject {
    Q_OBJECT

    CTemporaryConfig m_Config; // no remembered settings in or out
    std::unique_ptr<CSimulatedSoundSystem> m_Sim;
    std::unique_ptr<CQuavixDlg> m_Dlg;

    CQuavixDlg& Dlg() { return *m_Dlg; }
    QString Log() { return Control<QPlainTextEdit>(Dlg(), "keyLog")->toPlainText(); }

private slots:
    void init() {
        m_Config.Forget();
        m_Sim = std::make_unique<CSimulatedSoundSystem>();
        SetSoundSystem(m_Sim.get());
        m_Dlg = std::make_unique<CQuavixDlg>();
    }
    void cleanup() {
        m_Dlg.reset();
        SetSoundSystem(nullptr);
        m_Sim.reset();
    }

    void messagesWithinAFrameWaitForItsEndAndArriveTogether() {
        CWindowCounter counter(&Dlg());
        PostKey(Dlg(), '1'); // after a quiet spell: at once
        QCoreApplication::sendPostedEvents(&Dlg(), 0);
        QCOMPARE(Log(), QStringLiteral("1"));
        for (char key : {'2', '3', '4', '5', '6', '7', '8', '9'})
            PostKey(Dlg(), key);
        QCoreApplication::sendPostedEvents(&Dlg(), 0);
        QCOMPARE(Log(), QStringLiteral("1")); // the frame opened by the first is not over
        QTRY_COMPARE(Log(), QStringLiteral("123456789"));
        QCOMPARE(counter.m_OwnEvents, 1); // one wake-up for the first; the frame's end took the rest
    }

    void aStreamOfReportsRepaintsTheWindowOncePerFrame_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown: one repaint a frame") << true;
        QTest::newRow("hidden again: none") << false;
    }
    void aStreamOfReportsRepaintsTheWindowOncePerFrame() {
        QFETCH(bool, shown);
        Dlg().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Dlg()));
        if (!shown)
            Dlg().hide();
        QCoreApplication::sendPostedEvents(); // what showing asked for is not counted
        auto* view = Control<CMagnitudesView>(Dlg(), "magnitudesView");
        CWindowCounter counter(&Dlg());
        CPaintCounter plotPaints(view);
        QElapsedTimer clock;
        clock.start();
        // as the capture delivers at 48000 Hz: a few blocks' reports every few milliseconds
        for (int burst = 1; burst <= 40; ++burst) {
            for (int block = 0; block < 3; ++block) {
                PostMagnitudes(Dlg(), burst);
                Dlg().PostMessage(WM_DTMF_MAXIMUM, FloatBits(float(burst)), 0);
            }
            QTest::qWait(5);
        }
        QTRY_COMPARE(Text(Dlg(), "maxMagnitudeEdit"), QStringLiteral("40.00000000"));
        QCOMPARE(view->GetMaximum(), 40.0);
        const qint64 frames = clock.elapsed() / kDisplayFrameMs;
        if (shown) {
            QVERIFY2(
                counter.m_Repaints <= 2 + frames,
                qPrintable(QStringLiteral("%1 repaints in %2 frames").arg(counter.m_Repaints).arg(frames)));
            QVERIFY(plotPaints.m_Paints >= 1);
        } else {
            QCOMPARE(counter.m_Repaints, 0);
            QCOMPARE(plotPaints.m_Paints, 0);
        }
        QVERIFY2(counter.m_OwnEvents <= 2 + frames,
                 qPrintable(QStringLiteral("%1 wake-ups in %2 frames").arg(counter.m_OwnEvents).arg(frames)));
    }

    void stopHandlesWhatTheCaptureReportedBeforeIt() {
        Control<QPushButton>(Dlg(), "startButton")->click();
        PostKey(Dlg(), '1'); // opens a frame
        QCoreApplication::sendPostedEvents(&Dlg(), 0);
        PostMagnitudes(Dlg(), 0.5); // waits for the frame's end
        PostKey(Dlg(), '2');
        Control<QPushButton>(Dlg(), "stopButton")->click();
        // the plot held the record when Stop reported its maximum, and the log has the key
        QCOMPARE(Text(Dlg(), "maxMagnitudeEdit"), QStringLiteral("0.50000000"));
        QCOMPARE(Log(), QStringLiteral("12"));
    }

    void recordsBetweenFramesWaitForTheFrame() {
        CMagnitudesView view;
        view.resize(120, 80);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CPaintCounter counter(&view);
        QElapsedTimer clock;
        clock.start();
        CMagnitudes record;
        // records in many small bursts, the event loop running between them as it does
        // between the capture thread's deliveries: each burst alone would be a repaint
        for (int i = 0; i < 200; ++i) {
            record[i % 8] = i;
            view.AddMagnitudes(record);
            if (i % 10 == 9)
                QCoreApplication::processEvents();
        }
        const qint64 elapsed = clock.elapsed();
        // the last records are painted at the end of the frame
        QTRY_COMPARE(view.GetScale(), 10.0 / 199.0);
        const qint64 frames = elapsed / kDisplayFrameMs;
        QVERIFY2(counter.m_Paints <= 2 + frames,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.m_Paints).arg(elapsed)));
    }

    void fieldShowsFirstAtOnceAndTheLatestAtTheFrameEnd() {
        QLineEdit field;
        CFieldPacer pacer;
        pacer.SetText(&field, QStringLiteral("1")); // idle: at once
        QCOMPARE(field.text(), QStringLiteral("1"));
        pacer.SetText(&field, QStringLiteral("2")); // within the frame: waits
        pacer.SetText(&field, QStringLiteral("3"));
        QCOMPARE(field.text(), QStringLiteral("1"));
        QTRY_COMPARE(field.text(), QStringLiteral("3"));
    }

    // Fields that show every few frames: the first text at once, the latest at the end of the
    // period's last frame, with that frame's repaint.
    void fieldsOnASlowerPaceShowAtThePeriodsLastFrame() {
        CFrameClock clock(nullptr, 5);
        int ends = 0;
        connect(&clock, &CFrameClock::Ended, this, [&ends] { ++ends; });
        QLineEdit field;
        CFieldPacer pacer(nullptr, &clock, 4);
        int shownAt = -1;
        connect(&field, &QLineEdit::textChanged, this, [&] { shownAt = ends; });
        pacer.SetText(&field, QStringLiteral("1"));
        QCOMPARE(shownAt, 0);
        pacer.SetText(&field, QStringLiteral("2"));
        QTRY_COMPARE(field.text(), QStringLiteral("2"));
        QCOMPARE(shownAt, 4);
        pacer.SetText(&field, QStringLiteral("3")); // within the next period: waits for it
        QTRY_COMPARE(field.text(), QStringLiteral("3"));
        QCOMPARE(shownAt, 8);
        // a period with nothing to show ends the pacing: the next text shows at once
        QTRY_VERIFY(!clock.IsOpen());
        pacer.SetText(&field, QStringLiteral("4"));
        QCOMPARE(shownAt, 12);
    }

    void immediateTextDropsTheWaitingOne() {
        QLineEdit field;
        QLineEdit other;
        CFieldPacer pacer;
        pacer.SetText(&field, QStringLiteral("report 1"));
        pacer.SetText(&field, QStringLiteral("report 2"));
        pacer.SetText(&other, QStringLiteral("other"));
        pacer.SetTextNow(&field, QStringLiteral("user"));
        QCOMPARE(field.text(), QStringLiteral("user"));
        pacer.Flush();
        QCOMPARE(field.text(), QStringLiteral("user"));
        QCOMPARE(other.text(), QStringLiteral("other"));
    }

    void aFieldGoneBeforeTheFrameEndIsSkipped() {
        CFieldPacer pacer;
        QLineEdit first;
        pacer.SetText(&first, QStringLiteral("a"));
        {
            QLineEdit gone;
            pacer.SetText(&gone, QStringLiteral("b"));
        }
        pacer.Flush(); // must not touch the destroyed field
        QCOMPARE(first.text(), QStringLiteral("a"));
    }
};

QTEST_MAIN(DisplayPacingTest)
#include "display_pacing_test.moc"
