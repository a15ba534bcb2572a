// What the dialog remembers between runs: the settings restored from the INI file, the defaults
// from a file that is missing, unreadable or garbled, the choices written back when it goes, a
// remembered device that is gone, and a start at launch (--start) with the remembered rate.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "audio/WaveDeviceState.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "ui/CommandLineInfo.h"
#include "ui/DialogSettings.h"
#include "ui/QuavixApp.h"
#include "ui/QuavixModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QSlider>
#include <QtTest>

using namespace quavix::test;

namespace {

// Each value differs from the one ExpectDefaults looks for (rate 48000 against 8000, channel 2
// against 0, twist -8.25 against -4.34), so a key that is not read shows up as a failed
// comparison. The device is kept by its description, not by the id that the sound system opens.
const QByteArray kChosen = "[device]\n"
                           "description=Simulated line in\n"
                           "[capture]\n"
                           "rate=48000\n"
                           "channel=2\n"
                           "[detector]\n"
                           "signal_noise_db=-5\n"
                           "twist_db=-8.25\n"
                           "[keys]\n"
                           "validated=true\n"
                           "[window]\n"
                           "x=40\n"
                           "y=30\n";

// The configuration folder starts out bare, so the subfolder has to be made before the file can be
// opened. A failing QVERIFY marks the test as failed but returns only from this helper; the
// calling case carries on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes are sure to be on disk only once the QFile closes on return, which is before a
    // caller builds the dialog that reads them.
    file.write(bytes);
}

} // namespace

// Dialogs are locals of the cases because their lifetime is what is tested: construction reads the
// settings file and destruction writes it. A case therefore prepares the file first, and ends a
// dialog's scope before it looks at what was saved. QObject has to stay the first base class for
// moc.
class DialogMemoryTest : public QObject, protected CSimulatedDialogCase {
    Q_OBJECT

    QString Current(CQuavixDlg& dlg, const char* list) { return Control<QComboBox>(dlg, list)->currentText(); }
    bool Validated(CQuavixDlg& dlg) { return Control<QCheckBox>(dlg, "validatedKeysCheck")->isChecked(); }

    // Channel and validation are checked in the control and in the detector, since a control can
    // show a value that never reached the detector. The window position is not checked here.
    void ExpectDefaults(CQuavixDlg& dlg) {
        QCOMPARE(Control<QComboBox>(dlg, "deviceList")->currentIndex(), 0);
        QCOMPARE(Current(dlg, "rateList"), QStringLiteral("8000"));
        QCOMPARE(Control<QComboBox>(dlg, "channelList")->currentIndex(), 0);
        QCOMPARE(dlg.Detector()->GetChannel(), 0);
        QCOMPARE(Text(dlg, "signalNoiseEdit"), QStringLiteral("-11.55"));
        QCOMPARE(Text(dlg, "twistEdit"), QStringLiteral("-4.34"));
        QVERIFY(!Validated(dlg));
        QVERIFY(!dlg.Detector()->IsValidating());
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("None"));
    }

private slots:
    // No shared dialog: it would read its settings before the case had written the file. Begin
    // runs before each data row too, so no row sees the file of the row before.
    void init() { Begin(Dialog::None); }
    void cleanup() { End(); }

    void settingsComeBackFromTheFile() {
        WriteFile(m_Config.SettingsFile(), kChosen);
        CQuavixDlg dlg;
        QCOMPARE(Current(dlg, "deviceList"), QStringLiteral("Simulated line in"));
        QCOMPARE(Current(dlg, "rateList"), QStringLiteral("48000"));
        QCOMPARE(Current(dlg, "channelList"), QStringLiteral("Right"));
        QCOMPARE(dlg.Detector()->GetChannel(), 2);
        QCOMPARE(Text(dlg, "signalNoiseEdit"), QStringLiteral("-5.00"));
        QCOMPARE(Text(dlg, "twistEdit"), QStringLiteral("-8.25"));
        // The slider counts tenths of a decibel, so -8.25 dB falls between two steps and lands on
        // -82. The field above still shows -8.25, so the remembered value must not be passed back
        // through the slider.
        QCOMPARE(Control<QSlider>(dlg, "twistSlider")->value(), -82);
        QVERIFY(Validated(dlg));
        QVERIFY(dlg.Detector()->IsValidating());
        QCOMPARE(dlg.pos(), QPoint(40, 30));
        // Start captures from the remembered device at the remembered rate, and the threshold
        // is still the one each Start sets for the rate
        Control<QPushButton>(dlg, "startButton")->click();
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("Running"));
        QCOMPARE(m_Sim->OpenedCapture().back(), SoundDeviceId("sim-capture-1"));
        QCOMPARE(dlg.Detector()->GetFormat().nSamplesPerSec, 48000u);
        QCOMPARE(Text(dlg, "thresholdEdit"), QStringLiteral("460.00"));
        // Start sets the threshold for the rate but has to leave the remembered signal-to-noise
        // limit alone.
        QCOMPARE(Text(dlg, "signalNoiseEdit"), QStringLiteral("-5.00"));
    }

    void unusableFilesGiveTheDefaults_data() {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<bool>("folderInstead");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("a folder where the file belongs") << QByteArray() << true;
        // QByteArray("") is empty but not null, so this row writes a file of zero length, while
        // the null rows above write none. Testing isEmpty() instead of isNull() would merge the
        // two cases.
        QTest::newRow("empty") << QByteArray("") << false;
        static const char garbage[] = "\x00\xff\xfe[\x01=\n\x7f[[[";
        // The length is given because the first byte is zero, where a plain C string would end;
        // the 1 taken off is the terminator.
        QTest::newRow("binary garbage") << QByteArray(garbage, sizeof garbage - 1) << false;
        QTest::newRow("no sections, no equals") << QByteArray("rate 48000\nchannel: 2\n") << false;
        // The window section has x without y, half a position, which must not upset the other
        // settings.
        QTest::newRow("values out of range")
            << QByteArray("[capture]\nrate=12345\nchannel=9\n[detector]\nsignal_noise_db=3\n"
                          "twist_db=-40\n[keys]\nvalidated=maybe\n[window]\nx=40\n")
            << false;
        // Text such as nan and inf can convert to a double without error, and NaN makes every
        // ordering comparison false, so a test for "below minimum or above maximum" alone would
        // let it through.
        QTest::newRow("values that are no numbers")
            << QByteArray("[capture]\nrate=fast\nchannel=-\n[detector]\nsignal_noise_db=nan\n"
                          "twist_db=inf\n[window]\nx=a\ny=b\n")
            << false;
        QTest::newRow("an unknown device") << QByteArray("[device]\ndescription=Gone away\n") << false;
    }
    void unusableFilesGiveTheDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(bool, folderInstead);
        if (folderInstead)
            QVERIFY(QDir().mkpath(m_Config.SettingsFile()));
        else if (!content.isNull())
            WriteFile(m_Config.SettingsFile(), content);
        // Made before the dialog, since a modal box opened in the constructor would otherwise
        // block the test.
        CModalCloser closer;
        {
            CQuavixDlg dlg;
            ExpectDefaults(dlg);
        }
        // Counted after the dialog has gone, so a box raised while saving would count too, even
        // where a folder blocks the file.
        QCOMPARE(closer.Count(), 0); // never a box
        // Forget removes files only, so a folder left here would still block the settings file in
        // the next row.
        if (folderInstead)
            QVERIFY(QDir().rmdir(m_Config.SettingsFile()));
        else // the file is replaced by one that reads back
            QCOMPARE(CDialogSettings::Load(m_Config.SettingsFile()).rate, 8000);
    }

    void choicesAreWrittenBackAndRestored() {
        {
            CQuavixDlg dlg;
            Control<QComboBox>(dlg, "deviceList")->setCurrentIndex(1);
            Control<QComboBox>(dlg, "rateList")->setCurrentIndex(3);
            Control<QComboBox>(dlg, "channelList")->setCurrentIndex(3);
            // In tenths of a decibel: -30 is read back below as -3.00, and -100 as -10.00.
            Control<QSlider>(dlg, "signalNoiseSlider")->setValue(-30);
            Control<QSlider>(dlg, "twistSlider")->setValue(-100);
            Control<QCheckBox>(dlg, "validatedKeysCheck")->setChecked(true);
            dlg.show();
            dlg.move(70, 50);
            // A window system may apply a move late, so the position is awaited before the dialog
            // goes and saves it.
            QTRY_COMPARE(dlg.pos(), QPoint(70, 50));
        }
        const CDialogSettings saved = CDialogSettings::Load(m_Config.SettingsFile());
        QCOMPARE(saved.device, QStringLiteral("Simulated line in"));
        QCOMPARE(saved.rate, 22050);
        QCOMPARE(saved.channel, 3);
        QVERIFY(saved.validatedKeys);
        QCOMPARE(saved.windowPos, std::optional<QPoint>(QPoint(70, 50)));
        CQuavixDlg dlg;
        QCOMPARE(Current(dlg, "deviceList"), QStringLiteral("Simulated line in"));
        QCOMPARE(Current(dlg, "rateList"), QStringLiteral("22050"));
        QCOMPARE(Current(dlg, "channelList"), QStringLiteral("Left - Right"));
        QCOMPARE(Text(dlg, "signalNoiseEdit"), QStringLiteral("-3.00"));
        QCOMPARE(Text(dlg, "twistEdit"), QStringLiteral("-10.00"));
        QVERIFY(Validated(dlg));
        QCOMPARE(dlg.pos(), QPoint(70, 50));
        // settings that only went through the detector come back exactly
        QCOMPARE(CDialogSettings::Load(m_Config.SettingsFile()), dlg.CurrentSettings());
    }

    // The dialog is built and destroyed without being shown, so it has no position of its own to
    // save; 40, 30 must survive that.
    void aNeverShownWindowKeepsTheRememberedPosition() {
        WriteFile(m_Config.SettingsFile(), kChosen);
        { CQuavixDlg dlg; }
        QCOMPARE(CDialogSettings::Load(m_Config.SettingsFile()).windowPos, std::optional<QPoint>(QPoint(40, 30)));
    }

    void aRememberedDeviceThatIsGoneGivesTheDefault() {
        WriteFile(m_Config.SettingsFile(), kChosen);
        m_Sim->SetCaptureDevices("Simulated default capture", {{"sim-capture-2", "Another line in"}});
        CQuavixDlg dlg;
        QCOMPARE(Control<QComboBox>(dlg, "deviceList")->currentIndex(), 0);
        QCOMPARE(Current(dlg, "rateList"), QStringLiteral("48000")); // the rest still applies
        Control<QPushButton>(dlg, "startButton")->click();
        // An empty id stands for the default device, the first entry of the list.
        QCOMPARE(m_Sim->OpenedCapture().back(), SoundDeviceId());
    }

    void startAtLaunchCapturesWithTheRememberedSettings() {
        WriteFile(m_Config.SettingsFile(), kChosen);
        CCommandLineInfo info;
        ParseCommandLine(info, {"--start"});
        QVERIFY(info.m_bStartCapture);
        QTemporaryDir registry;
        CQuavixApp app(CQuavixModule(registry.filePath(QStringLiteral("registry.ini")).toStdString()));
        // No real result: if the inspection below never runs, the comparison with Running fails.
        int state = -1;
        QString status;
        std::uint32_t rate = 0;
        // InitInstance returns only when its modal dialog has closed, so the closer must be
        // running beforehand. State, rate and status are copied out during inspection because the
        // dialog is out of reach afterwards.
        CModalCloser closer([&](QWidget* w) {
            auto* dlg = qobject_cast<CQuavixDlg*>(w);
            QVERIFY(dlg != nullptr);
            state = dlg->Detector()->GetState();
            rate = dlg->Detector()->GetFormat().nSamplesPerSec;
            status = Text(*dlg, "statusEdit");
        });
        QCOMPARE(app.InitInstance(info), false);
        // The dialog itself is the one modal window; an error box would raise the count.
        QCOMPARE(closer.Count(), 1);
        QCOMPARE(state, int(Running));
        QCOMPARE(status, QStringLiteral("Running"));
        QCOMPARE(rate, 48000u);
        QCOMPARE(m_Sim->OpenedCapture().back(), SoundDeviceId("sim-capture-1"));
    }

    // Case does not matter and one dash, two dashes or a slash will do, but the word must match
    // whole and have a prefix.
    void startSwitchWords_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("starts");
        QTest::newRow("--start") << "--start" << true;
        QTest::newRow("/Start") << "/Start" << true;
        QTest::newRow("-START") << "-START" << true;
        QTest::newRow("a file named start") << "start" << false;
        QTest::newRow("--starts") << "--starts" << false;
    }
    void startSwitchWords() {
        QFETCH(QString, arg);
        QFETCH(bool, starts);
        CCommandLineInfo info;
        ParseCommandLine(info, {arg.toStdString()});
        QCOMPARE(info.m_bStartCapture, starts);
        // Holds for the bare word too: a file name leaves the shell command as it was.
        QCOMPARE(info.m_nShellCommand, CCommandLineInfo::FileNew);
    }
};

// Widgets need the QApplication that this main creates. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(DialogMemoryTest)
#include "dialog_memory_test.moc"
