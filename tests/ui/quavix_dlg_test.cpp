// The main dialog on the in-process sound system: the start, stop and restart gates, the key
// log, the running maximum and minimum, the trackbars and Def buttons, and a failed start.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "audio/WaveDeviceState.h"
#include "detector/InGoerzel.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "ui/MagnitudesView.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <cmath>

using namespace quavix::test;

// Drives the main dialog through its controls, as a user would, and reads the result from its text
// fields, its sliders and the detector behind it. Begin and End surround each test, so each starts
// with a newly made dialog and the construction settings. Reports that normally come from the
// detector are handed in with the Deliver functions, which makes keys, maxima and records exact.
// The simulated sound system counts capture openings and can be told to fail one.
class QuavixDlgTest : public QObject, protected CSimulatedDialogCase {
    Q_OBJECT

    CQuavixDlg& Dlg() { return *m_Dlg; }
    // click() runs the connected code before it returns, so the result can be checked on the next
    // line. It does nothing on a disabled button.
    void Click(const char* button) { Control<QPushButton>(Dlg(), button)->click(); }
    QString Log() { return Control<QPlainTextEdit>(Dlg(), "keyLog")->toPlainText(); }
    // The detector's state is an int, which is why the tests cast the enumerators before they
    // compare.
    int State() { return Dlg().Detector()->GetState(); }
    // A trackbar moved by the user: the control changes its value and says so.
    void MoveSlider(const char* name, int position) { Control<QSlider>(Dlg(), name)->setValue(position); }
    // Read after a change, this gives the position the dialog has put the thumb at, which may
    // differ from the one just set.
    int SliderPos(const char* name) { return Control<QSlider>(Dlg(), name)->value(); }
    // Qt signals a change only if the index really changes, so choosing the current entry again
    // would test nothing.
    void Select(const char* list, int index) { Control<QComboBox>(Dlg(), list)->setCurrentIndex(index); }
    // Counts calls since the simulated system was set up. Comparing two counts shows whether an
    // action opened the device again.
    int Opens() { return m_Sim->Calls("CreateCaptureBuffer"); }

private slots:
    // Runs before each test function and each table row. The dialog is made but not shown; tests
    // that need a visible window call show() themselves.
    void init() { Begin(Dialog::Made); }
    void cleanup() { End(); }

    void initialControls() {
        auto* devices = Control<QComboBox>(Dlg(), "deviceList");
        QCOMPARE(devices->count(), 2);
        QCOMPARE(devices->currentIndex(), 0);
        QCOMPARE(devices->itemText(1), QStringLiteral("Simulated line in"));
        QCOMPARE(devices->itemData(1).toInt(), 1);
        // Each rate is kept twice, as text for the user and as item data for the program. The
        // other tests pick rates by this order, where index 5 is 44100 and index 6 is 48000.
        auto* rates = Control<QComboBox>(Dlg(), "rateList");
        const int expectedRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
        QCOMPARE(rates->count(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(rates->itemText(i), QString::number(expectedRates[i]));
            QCOMPARE(rates->itemData(i).toInt(), expectedRates[i]);
        }
        auto* channels = Control<QComboBox>(Dlg(), "channelList");
        QCOMPARE(channels->count(), 4);
        QCOMPARE(channels->itemText(3), QStringLiteral("Left - Right"));
        QCOMPARE(channels->currentIndex(), 0);
        // the construction settings, before any open
        QCOMPARE(Text(Dlg(), "statusEdit"), QStringLiteral("None"));
        QCOMPARE(Text(Dlg(), "maxFromMaxEdit"), QStringLiteral("0"));
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("0"));
        // These are the values before any device is opened. The first Start replaces the threshold
        // with the one that belongs to the sample rate.
        QCOMPARE(Text(Dlg(), "thresholdEdit"), QStringLiteral("10.00"));
        QCOMPARE(Text(Dlg(), "twistEdit"), QStringLiteral("-4.34"));
        QCOMPARE(Text(Dlg(), "signalNoiseEdit"), QStringLiteral("-11.55"));
        // The sliders count tenths and drop the rest toward zero: 10.00 is position 100, -4.34 dB
        // is -43 and -11.55 dB is -115.
        QCOMPARE(SliderPos("thresholdSlider"), 100);
        QCOMPARE(SliderPos("twistSlider"), -43);
        QCOMPARE(SliderPos("signalNoiseSlider"), -115);
        auto* threshold = Control<QSlider>(Dlg(), "thresholdSlider");
        // In tenths this range runs from 0.1 to 1000. Its lower end is 1 and not 0, so the slider
        // cannot set a threshold of zero.
        QCOMPARE(threshold->minimum(), 1);
        QCOMPARE(threshold->maximum(), 10000);
        QCOMPARE(threshold->pageStep(), 100);
        auto* twist = Control<QSlider>(Dlg(), "twistSlider");
        QCOMPARE(twist->minimum(), -160);
        QCOMPARE(twist->maximum(), 0);
        QCOMPARE(twist->pageStep(), 10);
        QCOMPARE(Dlg().windowTitle(), QStringLiteral("Quavix"));
        QCOMPARE(Control<QLabel>(Dlg(), "thresholdLabel")->text(), QStringLiteral("Treshold:"));
    }

    // Works out the expected pixels with the Windows rule for dialog units, so the test holds for
    // whatever font the machine has.
    void layoutScalesWithTheFont() {
        // 603 x 434 dialog units, and the plot at 7,120 of 427 x 309
        const QFontMetrics fm(Dlg().font());
        // The average letter width, rounded: the width of 52 letters over 26 is twice the average,
        // and adding 1 before halving rounds it. A width of 364 gives 14, then 15 / 2 = 7.
        const int base =
            (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                 26 +
             1) /
            2;
        // A horizontal unit is a quarter of the average width, and the + 2 rounds to the nearest
        // pixel. With base 7, 427 units give (2989 + 2) / 4 = 747.
        auto x = [&](int du) { return (du * base + 2) / 4; };
        // A vertical unit is an eighth of the font height, rounded the same way with + 4. With a
        // height of 16, 309 units give (4944 + 4) / 8 = 618.
        auto y = [&](int du) { return (du * fm.height() + 4) / 8; };
        QCOMPARE(Dlg().size(), QSize(x(603), y(434)));
        QCOMPARE(Control<CMagnitudesView>(Dlg(), "magnitudesView")->geometry(),
                 QRect(x(7), y(120), x(427), y(309)));
        QCOMPARE(Control<QPushButton>(Dlg(), "defTwistButton")->geometry(),
                 QRect(x(555), y(173), x(26), y(14)));
        // resizing moves nothing
        Dlg().resize(Dlg().width() + 100, Dlg().height() + 50);
        QCOMPARE(Control<QPushButton>(Dlg(), "defTwistButton")->geometry(),
                 QRect(x(555), y(173), x(26), y(14)));
    }

    void tabOrderFollowsTheTemplate() {
        const char* order[] = {
            "deviceList",      "startButton",       "stopButton",         "statusEdit",
            "keyLog",          "validatedKeysCheck", "rateList",          "magnitudesView",     "maxMagnitudeEdit",
            "maxFromMaxEdit",  "minFromMaxEdit",    "thresholdEdit",      "thresholdSlider",
            "signalNoiseEdit", "signalNoiseSlider", "twistEdit",          "twistSlider",
            "channelList",     "pointLevelEdit",    "defThresholdButton", "defSignalNoiseButton",
            "defTwistButton"};
        // The first name is only where the walk starts, so the loop begins with the second.
        QWidget* w = Control<QWidget>(Dlg(), order[0]);
        for (std::size_t i = 1; i < std::size(order); ++i) {
            w = w->nextInFocusChain();
            // Qt's focus chain also contains labels and other widgets that Tab does not stop at.
            // They are passed over because the list names only the stops.
            while (!(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            QCOMPARE(w->objectName(), QString::fromLatin1(order[i]));
        }
    }

    void startAndStopFollowTheirGates() {
        Click("stopButton"); // not running: ignored
        QCOMPARE(Text(Dlg(), "statusEdit"), QStringLiteral("None"));
        Click("startButton");
        QCOMPARE(State(), int(Running));
        QCOMPARE(Text(Dlg(), "statusEdit"), QStringLiteral("Running"));
        QCOMPARE(Text(Dlg(), "thresholdEdit"), QStringLiteral("12.00")); // the table value for 8000 Hz
        // Start sets the minimum to a huge value so that the first report replaces it. Before any
        // Start the field shows 0.
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("2.14748e+09"));
        QCOMPARE(Opens(), 1);
        Click("startButton"); // running: ignored
        // The count still being 1 proves that the second click opened nothing; the status text
        // alone would read Running either way.
        QCOMPARE(Opens(), 1);
        Click("stopButton");
        QCOMPARE(State(), int(Stopped));
        QCOMPARE(Text(Dlg(), "statusEdit"), QStringLiteral("Stopped"));
    }

    // A change of rate or device needs the capture to be opened again. It does so by itself only
    // while running; when stopped, the choice waits for the next Start.
    void listsRestartOnlyWhileRunning() {
        Select("rateList", 6); // stopped: kept for the next Start
        QCOMPARE(Opens(), 0);
        Click("startButton");
        QCOMPARE(Dlg().Detector()->GetFormat().nSamplesPerSec, 48000u);
        QCOMPARE(Text(Dlg(), "thresholdEdit"), QStringLiteral("460.00"));
        Select("rateList", 5); // running: restarts at the new rate
        // One opening came from Start and one from the change of rate. The state is Running again
        // by the time the selection returns.
        QCOMPARE(Opens(), 2);
        QCOMPARE(State(), int(Running));
        QCOMPARE(Dlg().Detector()->GetFormat().nSamplesPerSec, 44100u);
        // The threshold follows the rate on a restart too: 460 at 48000 Hz becomes 390 at 44100
        // Hz.
        QCOMPARE(Text(Dlg(), "thresholdEdit"), QStringLiteral("390.00"));
        Select("deviceList", 1); // and on the new device
        QCOMPARE(State(), int(Running));
        QCOMPARE(m_Sim->OpenedCapture().back(), SoundDeviceId("sim-capture-1"));
        // the channel mode applies at once, running or not
        Select("channelList", 3);
        QCOMPARE(Dlg().Detector()->GetChannel(), 3);
        Click("stopButton");
        Select("channelList", 2);
        QCOMPARE(Dlg().Detector()->GetChannel(), 2);
        // The count is taken after Stop, so whatever was opened before does not matter. The device
        // change must then add nothing.
        const int opens = Opens();
        Select("deviceList", 0);
        QCOMPARE(Opens(), opens);
    }

    void keyLogShowsEachKeyOnceInARow() {
        Click("startButton");
        // The second 5 repeats the key before it and is dropped. The last one follows a 7 and is
        // kept, which gives 575.
        for (char key : {'5', '5', '7', '5'})
            DeliverKey(Dlg(), key);
        QCOMPARE(Log(), QStringLiteral("575"));
        // Stop and Start keep the log and the last key
        Click("stopButton");
        Click("startButton");
        // The last key logged before Stop was a 5, so this one still counts as its repeat although
        // the capture has been restarted.
        DeliverKey(Dlg(), '5');
        QCOMPARE(Log(), QStringLiteral("575"));
        // text the user types stays, and keys follow it
        auto* log = Control<QPlainTextEdit>(Dlg(), "keyLog");
        // Typed text goes in at the text cursor, so the cursor is first moved behind the keys.
        log->moveCursor(QTextCursor::End);
        QTest::keyClicks(log, "xy");
        DeliverKey(Dlg(), '#');
        QCOMPARE(Log(), QStringLiteral("575xy#"));
        // Start removes only the selected text
        QTextCursor select(log->document());
        // Positions lie between characters, so 3 to 5 selects the xy of 575xy#.
        select.setPosition(3);
        select.setPosition(5, QTextCursor::KeepAnchor);
        log->setTextCursor(select);
        Click("stopButton");
        Click("startButton");
        QCOMPARE(Log(), QStringLiteral("575#"));
        // Removing text does not change which key came last: that was the #, so another one is
        // dropped.
        DeliverKey(Dlg(), '#');
        QCOMPARE(Log(), QStringLiteral("575#"));
    }

    // The reports are sums of powers of two, which a float holds exactly, so the fields can be
    // compared as text without rounding.
    void runningMaximumAndMinimum() {
        DeliverMaximum(Dlg(), 0.5f); // before any Start the minimum starts from 0
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("0"));
        Click("startButton");
        DeliverMaximum(Dlg(), 0.25f);
        QCOMPARE(Text(Dlg(), "maxMagnitudeEdit"), QStringLiteral("0.25000000"));
        QCOMPARE(Text(Dlg(), "maxFromMaxEdit"), QStringLiteral("0.25"));
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("0.25"));
        // Together with the 0.25 this makes 100 reports. The next one is still folded into the old
        // maximum and minimum, and the one after it starts new ones.
        for (int i = 2; i <= 100; ++i)
            DeliverMaximum(Dlg(), 0.5f);
        DeliverMaximum(Dlg(), 0.125f); // the 101st is folded in and shown, then all is reset
        QCOMPARE(Text(Dlg(), "maxFromMaxEdit"), QStringLiteral("0.5"));
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("0.125"));
        // If the old values were still in use, the fields would stay at 0.5 and 0.125. Both
        // showing 0.375 proves the reset.
        DeliverMaximum(Dlg(), 0.375f); // the 102nd alone
        QCOMPARE(Text(Dlg(), "maxFromMaxEdit"), QStringLiteral("0.375"));
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("0.375"));
    }

    void tinyReportsAreSkipped_data() {
        QTest::addColumn<float>("report");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the float nearest 1e-8 lies below it") << 1e-8f << false;
        // Adjacent floats lie on either side of the limit: 1e-8f is stored slightly below 1e-8 and
        // its neighbour slightly above, so these two rows pin the limit down as closely as a float
        // can.
        QTest::newRow("the next float above") << std::nextafter(1e-8f, 1.0f) << true;
        QTest::newRow("zero") << 0.0f << false;
        QTest::newRow("negative") << -1.0f << false;
    }
    void tinyReportsAreSkipped() {
        QFETCH(float, report);
        QFETCH(bool, shown);
        Click("startButton");
        DeliverMaximum(Dlg(), report);
        // A skipped report must leave both traces untouched: the field for the latest maximum
        // stays empty and the minimum keeps its starting value.
        QCOMPARE(!Text(Dlg(), "maxMagnitudeEdit").isEmpty(), shown);
        QCOMPARE(Text(Dlg(), "minFromMaxEdit") != QStringLiteral("2.14748e+09"), shown);
    }

    // Stop treats the largest value in the plot as one more report. Here 0.0625 lies below the
    // 0.123457 already shown, so the minimum takes it and the maximum stays.
    void stopFoldsThePlotMaximumIn() {
        Click("startButton");
        DeliverMaximum(Dlg(), 0.1234567f);
        CMagnitudes record;
        record[4] = 0.0625;
        DeliverMagnitudes(Dlg(), record);
        Click("stopButton");
        QCOMPARE(Text(Dlg(), "maxMagnitudeEdit"), QStringLiteral("0.06250000"));
        // the fields were read back as shown, to six digits, before the fold
        QCOMPARE(Text(Dlg(), "maxFromMaxEdit"), QStringLiteral("0.123457"));
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("0.0625"));
    }

    // With no record delivered the plot's maximum is its floor of 1e-6, and Stop reports that. It
    // is far below the minimum's starting value and so becomes the minimum.
    void stopWithAnEmptyPlotReportsTheFloor() {
        Click("startButton");
        Click("stopButton");
        QCOMPARE(Text(Dlg(), "maxMagnitudeEdit"), QStringLiteral("0.00000100"));
        QCOMPARE(Text(Dlg(), "minFromMaxEdit"), QStringLiteral("1e-06"));
    }

    // A message whose parameter is 0 carries no record. The ring staying at size 0 shows that the
    // plot was not touched, and the record after it shows that the dialog still accepts real ones.
    void magnitudesWithoutARecordChangeNothing() {
        Deliver(Dlg(), WM_DTMF_MAGNITUDES, 0, 0);
        auto* view = Control<CMagnitudesView>(Dlg(), "magnitudesView");
        QCOMPARE(view->RingSize(), 0);
        CMagnitudes record;
        record[0] = 3.0;
        DeliverMagnitudes(Dlg(), record);
        QCOMPARE(view->GetMaximum(), 3.0);
    }

    // One step is a tenth, so 1 reads 0.10 and -160 reads -16.00. The positions all differ from
    // where the sliders start, which matters because Qt signals nothing when a value is set again.
    void trackbarPositionsBecomeSettings_data() {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::newRow("lowest threshold") << "thresholdSlider" << 1 << "thresholdEdit"
                                          << "0.10";
        QTest::newRow("highest threshold") << "thresholdSlider" << 10000 << "thresholdEdit"
                                           << "1000.00";
        QTest::newRow("signal/noise at 0 dB") << "signalNoiseSlider" << 0 << "signalNoiseEdit"
                                              << "0.00";
        QTest::newRow("lowest signal/noise") << "signalNoiseSlider" << -160 << "signalNoiseEdit"
                                             << "-16.00";
        QTest::newRow("twist at -2 dB") << "twistSlider" << -20 << "twistEdit"
                                        << "-2.00";
    }
    void trackbarPositionsBecomeSettings() {
        QFETCH(QString, slider);
        QFETCH(int, position);
        QFETCH(QString, edit);
        QFETCH(QString, text);
        MoveSlider(qPrintable(slider), position);
        QCOMPARE(Text(Dlg(), qPrintable(edit)), text);
    }

    // The detector keeps ratios and not decibels. Position -30 goes in as -3.0 dB, and if it comes
    // back as -2.9999999 the cut toward zero gives -29.
    void decibelThumbsComeBackTowardZero() {
        // Every position goes into the detector as dB and comes back truncated: the same
        // position or, where the ratio's round trip lands a hair closer to 0, one step nearer.
        int cameBack = 0;
        for (const char* name : {"twistSlider", "signalNoiseSlider"}) {
            for (int p = -160; p <= 0; ++p) {
                MoveSlider(name, p);
                const double db = std::string(name) == "twistSlider" ? Dlg().Detector()->GetTwistDb()
                                                                     : Dlg().Detector()->GetSignalNoiseDb();
                // Both sides use the same truncation, so the thumb must show what the detector now
                // holds and not where it was dragged.
                QCOMPARE(SliderPos(name), int(db * 10.0));
                QVERIFY2(SliderPos(name) == p || SliderPos(name) == p + 1, qPrintable(QString::number(p)));
                cameBack += SliderPos(name) != p;
                // move away so that the next position is a change
                MoveSlider(name, p == 0 ? -1 : 0);
            }
        }
        // Makes sure the sweep met at least one position that came back a step nearer. Without
        // one, the looser check above would never have been needed.
        QVERIFY(cameBack > 0);
        // The threshold slider was not moved, so its setting must still be the one from
        // construction after all the moves of the other two.
        QCOMPARE(Dlg().Detector()->GetThreshold(), 10.0);
    }

    void defButtonsRestoreTheDefaults() {
        Click("startButton"); // the threshold default is the table value for the rate
        MoveSlider("thresholdSlider", 5000);
        MoveSlider("signalNoiseSlider", -3);
        MoveSlider("twistSlider", -150);
        // Position 5000 is 500.0, far from any default, so the button below has something to
        // restore.
        QCOMPARE(Dlg().Detector()->GetThreshold(), 500.0);
        Click("defThresholdButton");
        // The default is the table's value for 8000 Hz, the first entry of the rate list, and not
        // the 10.0 from construction.
        QCOMPARE(Dlg().Detector()->GetThreshold(), 12.0);
        QCOMPARE(SliderPos("thresholdSlider"), 120);
        QCOMPARE(Text(Dlg(), "thresholdEdit"), QStringLiteral("12.00"));
        Click("defSignalNoiseButton");
        // The thumb can only stand at -115, that is -11.5 dB, while the default is about -11.55
        // dB. The exact value proves that moving the thumb from code did not write its rounded
        // position back to the detector.
        QCOMPARE(Dlg().Detector()->GetSignalNoiseDb(), RatioToDb(0.07));
        QCOMPARE(SliderPos("signalNoiseSlider"), -115);
        QCOMPARE(Text(Dlg(), "signalNoiseEdit"), QStringLiteral("-11.55"));
        Click("defTwistButton");
        QCOMPARE(Dlg().Detector()->GetTwistDb(), RatioToDb(0.368));
        QCOMPARE(SliderPos("twistSlider"), -43);
        // settings set from code do not come back through the trackbars
        QCOMPARE(Dlg().Detector()->GetSignalNoiseDb(), RatioToDb(0.07));
    }

    void failedStartShowsTheStateReached() {
        // The failure is used up by the first attempt, which is why the second click on Start can
        // succeed.
        m_Sim->Fail("CreateCaptureBuffer", DSERR_BADFORMAT);
        QString title;
        // The error box blocks inside click(), so the closer must be in place before the button is
        // pressed.
        CModalCloser closer([&](QWidget* box) { title = box->windowTitle(); });
        Click("startButton");
        QCOMPARE(closer.Count(), 1);
        QCOMPARE(title, QStringLiteral("DSERR_BADFORMAT"));
        QCOMPARE(State(), int(Stopped));
        // The state after the failure is Stopped and not the None of a new dialog, and the field
        // has to show it.
        QCOMPARE(Text(Dlg(), "statusEdit"), QStringLiteral("Stopped"));
        Click("startButton"); // and Start works again
        QCOMPARE(Text(Dlg(), "statusEdit"), QStringLiteral("Running"));
    }

    // The level is the cursor's height above its lane's baseline divided by the scale. The 2.0
    // fills tone 0's lane, so half way up reads about 1.0: a lane of 70 rows gives a scale of 35
    // and 35 / 35.
    void pointLevelShowsTheLevelUnderTheCursor() {
        Dlg().show();
        auto* view = Control<CMagnitudesView>(Dlg(), "magnitudesView");
        CMagnitudes record;
        record[0] = 2.0;
        DeliverMagnitudes(Dlg(), record);
        QTRY_VERIFY(view->GetScale() != 1e-6); // painted at the record's scale
        const int lane = view->height() / 8;
        QTest::mouseMove(view, QPoint(10, view->height() - lane / 2));
        // lane / 2 is an integer division, as the cursor can only stand on whole rows, so with an
        // odd lane height the level is a little under half.
        QTRY_COMPARE(Text(Dlg(), "pointLevelEdit"),
                     QString::asprintf("%4.8f", (lane / 2) / view->GetScale()));
        QTest::mouseMove(view, QPoint(10, view->height() - lane)); // on a baseline
        // The cursor is one full lane above the bottom, where the remainder is 0. The field then
        // shows a plain 0 and not eight decimals.
        QTRY_COMPARE(Text(Dlg(), "pointLevelEdit"), QStringLiteral("0"));
    }

    // A stray Return or Escape while capturing, in a value field, a list, the key log or the
    // plot, leaves the window open and the capture running; Return on a focused button still
    // presses it.
    void enterAndEscapeDoNotCloseTheWindow_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        // Three keys for each of five controls make 15 rows, and addRow builds a name for each so
        // that a failure tells which pair it was.
        for (const char* control : {"maxMagnitudeEdit", "thresholdEdit", "rateList", "keyLog", "magnitudesView"}) {
            QTest::addRow("Return in %s", control) << control << int(Qt::Key_Return);
            QTest::addRow("Enter in %s", control) << control << int(Qt::Key_Enter);
            QTest::addRow("Escape in %s", control) << control << int(Qt::Key_Escape);
        }
    }
    void enterAndEscapeDoNotCloseTheWindow() {
        QFETCH(QString, control);
        QFETCH(int, key);
        Dlg().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Dlg()));
        Click("startButton");
        QCOMPARE(State(), int(Running));
        auto* target = Dlg().findChild<QWidget*>(control);
        QVERIFY(target != nullptr);
        target->setFocus();
        // The key goes to the control first. If the control ignores it, Qt passes it up to the
        // dialog, where QDialog by itself would press a default button on Return and close on
        // Escape.
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(Dlg().isVisible());
        // QDialog::Rejected is 0 as well, so this line rules out an accepted dialog; the
        // visibility check before it covers one closed by Escape.
        QCOMPARE(Dlg().result(), 0);
        QCOMPARE(State(), int(Running));
    }

    // The counterpart to the test above: keeping Return from closing the window must not take it
    // away from a button that has the focus.
    void enterPressesTheFocusedButton() {
        Dlg().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Dlg()));
        auto* start = Control<QPushButton>(Dlg(), "startButton");
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Return);
        QCOMPARE(State(), int(Running));
        QVERIFY(Dlg().isVisible());
    }

    // Each value field and setting says what it is and its unit; the plot names the lane under
    // the cursor with its tone's frequency, bottom to top as the tones rise.
    void numbersExplainThemselves_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("unit");
        QTest::newRow("Max magnitudes") << "maxMagnitudeEdit" << "linear power";
        QTest::newRow("Max from Max") << "maxFromMaxEdit" << "linear power";
        QTest::newRow("Min from Max") << "minFromMaxEdit" << "linear power";
        QTest::newRow("point level") << "pointLevelEdit" << "linear power";
        QTest::newRow("threshold") << "thresholdSlider" << "linear power";
        QTest::newRow("signal/noise") << "signalNoiseEdit" << "dB";
        QTest::newRow("twist") << "twistLabel" << "dB";
    }
    void numbersExplainThemselves() {
        QFETCH(QString, control);
        QFETCH(QString, unit);
        const QString tip = Dlg().findChild<QWidget*>(control)->toolTip();
        QVERIFY2(tip.contains(unit), qPrintable(tip));
        // A tip must end in a full stop and have no full stop followed by a space, which is how a
        // second sentence would show.
        QVERIFY2(tip.endsWith(QLatin1Char('.')) && tip.count(QStringLiteral(". ")) == 0, qPrintable(tip)); // one sentence
    }

    void aboutItemEndsTheSystemMenu() {
        // The caller owns the menu, so it is held in a unique_ptr and its actions are valid only
        // while that lives.
        std::unique_ptr<QMenu> menu(Dlg().CreateSystemMenu());
        const QList<QAction*> actions = menu->actions();
        // Checked first because the separator is looked up at size - 2, which needs at least two
        // entries.
        QVERIFY(actions.size() >= 2);
        QCOMPARE(actions.back()->text(), QStringLiteral("&About Quavix..."));
        QVERIFY(actions[actions.size() - 2]->isSeparator());
        QString title;
        QString version;
        // trigger() returns only when the About box has been closed, so its title and version are
        // copied from inside the callback while the box still exists.
        CModalCloser closer([&](QWidget* about) {
            title = about->windowTitle();
            version = about->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text();
        });
        actions.back()->trigger();
        QCOMPARE(closer.Count(), 1);
        QCOMPARE(title, QStringLiteral("About Quavix"));
        QCOMPARE(version, QStringLiteral("Quavix Version 1.0"));
    }
};

// The test creates widgets, so it needs the application object that QTEST_MAIN sets up before the
// first slot runs.
QTEST_MAIN(QuavixDlgTest)
#include "quavix_dlg_test.moc"
