// The Input Device list as devices come and go: a source made on the private PulseAudio server
// while the dialog runs shows up in the list (and leaves it) without a restart; a system that
// cannot report news is asked again when the list is opened; the selection is kept by
// description; the status field says why the list is empty, and that a running device is lost.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "audio/WaveDeviceState.h"
#include "platform/sound/SoundBackends.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "tests/support/Process.h"

#include <QComboBox>
#include <QStandardPaths>
#include <QPushButton>
#include <QtTest>

using namespace quavix::test;

namespace {

QStringList Items(CQuavixDlg& dlg) {
    auto* list = Control<QComboBox>(dlg, "deviceList");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

QString Selected(CQuavixDlg& dlg) {
    return Control<QComboBox>(dlg, "deviceList")->currentText();
}

// The list opened by the user, and closed again.
void OpenList(CQuavixDlg& dlg) {
    auto* list = Control<QComboBox>(dlg, "deviceList");
    list->showPopup();
    list->hidePopup();
}

// pactl on the private server; the output without its line end. Run the plain way (fork and
// exec), which the race detector allows in a process with threads.
QString Pactl(const QStringList& args) {
    std::vector<std::string> argv{QStandardPaths::findExecutable(QStringLiteral("pactl")).toStdString()};
    for (const QString& arg : args)
        argv.push_back(arg.toStdString());
    const ProcessResult result = RunProcess(argv);
    if (result.status != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromStdString(result.err));
    return QString::fromStdString(result.out).trimmed();
}

} // namespace

class DeviceListTest : public QObject, protected CSimulatedDialogCase {
    Q_OBJECT

    void Click(CQuavixDlg& dlg, const char* button) { Control<QPushButton>(dlg, button)->click(); }

private slots:
    void init() { Begin(Dialog::None); }
    void cleanup() { End(); }

    void openingTheListAsksAgainKeepingTheSelection() {
        CQuavixDlg dlg;
        Control<QComboBox>(dlg, "deviceList")->setCurrentIndex(1);
        const int opens = m_Sim->Calls("CreateCaptureBuffer");
        m_Sim->SetCaptureDevices("Simulated default capture",
                                 {{"usb-1", "USB headset"}, {"sim-capture-1", "Simulated line in"}});
        QCOMPARE(Items(dlg).size(), 2); // this system cannot say: nothing changes by itself
        OpenList(dlg);
        QCOMPARE(Items(dlg), QStringList({"Simulated default capture", "USB headset", "Simulated line in"}));
        QCOMPARE(Selected(dlg), QStringLiteral("Simulated line in"));
        QCOMPARE(m_Sim->Calls("CreateCaptureBuffer"), opens); // a rebuilt list starts nothing
        Click(dlg, "startButton");
        QCOMPARE(m_Sim->OpenedCapture().back(), SoundDeviceId("sim-capture-1"));
        Click(dlg, "stopButton");
        // the selected device unplugged: the default takes its place
        m_Sim->SetCaptureDevices("Simulated default capture", {{"usb-1", "USB headset"}});
        OpenList(dlg);
        QCOMPARE(Items(dlg), QStringList({"Simulated default capture", "USB headset"}));
        QCOMPARE(Control<QComboBox>(dlg, "deviceList")->currentIndex(), 0);
        Click(dlg, "startButton");
        QCOMPARE(m_Sim->OpenedCapture().back(), SoundDeviceId());
    }

    void theRunningDeviceStaysShownUntilStop() {
        CQuavixDlg dlg;
        Control<QComboBox>(dlg, "deviceList")->setCurrentIndex(1);
        Click(dlg, "startButton");
        m_Sim->SetCaptureDevices("Simulated default capture", {{"usb-1", "USB headset"}});
        OpenList(dlg);
        QCOMPARE(Selected(dlg), QStringLiteral("Simulated line in"));
        QCOMPARE(dlg.Detector()->GetState(), int(Running));
        Click(dlg, "stopButton");
        QCOMPARE(Items(dlg), QStringList({"Simulated default capture", "USB headset"}));
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("Stopped"));
        // a device that comes while running shows at once, the running one still selected
        m_Sim->SetCaptureDevices("Simulated default capture",
                                 {{"usb-1", "USB headset"}, {"usb-2", "USB microphone"}});
        Control<QComboBox>(dlg, "deviceList")->setCurrentIndex(1);
        Click(dlg, "startButton");
        OpenList(dlg);
        QCOMPARE(Items(dlg).size(), 3);
        QCOMPARE(Selected(dlg), QStringLiteral("USB headset"));
        QCOMPARE(dlg.Detector()->GetState(), int(Running));
    }

    void anEmptyListSaysWhy() {
        m_Sim->SetCaptureDevices(std::nullopt, {});
        CModalCloser closer;
        CQuavixDlg dlg;
        QCOMPARE(Items(dlg), QStringList());
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("No devices"));
        QCOMPARE(Control<QLineEdit>(dlg, "statusEdit")->toolTip(), QStringLiteral("There is no capture device"));
        QCOMPARE(closer.Count(), 0);
        // a card plugged in: the list fills and the status shows what it showed before
        m_Sim->SetCaptureDevices(std::nullopt, {{"usb-1", "USB headset"}});
        OpenList(dlg);
        QCOMPARE(Items(dlg), QStringList({"USB headset"}));
        QCOMPARE(Control<QComboBox>(dlg, "deviceList")->currentIndex(), 0);
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("None"));
        Click(dlg, "startButton");
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("Running"));
        QCOMPARE(m_Sim->OpenedCapture().back(), SoundDeviceId("usb-1"));
    }

    void aSystemThatCannotBeAskedSaysSo() {
        m_Sim->Fail("Enumerate", DSERR_NODRIVER, CSimulatedSoundSystem::kAlways);
        CModalCloser closer;
        CQuavixDlg dlg;
        const int boxes = closer.Count(); // the first asking's own boxes, as ever
        QVERIFY(boxes >= 1);
        QCOMPARE(Items(dlg), QStringList());
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("No sound"));
        OpenList(dlg); // asked again: no further box
        QCOMPARE(closer.Count(), boxes);
        m_Sim->ClearFailures();
        OpenList(dlg);
        QCOMPARE(Items(dlg).size(), 2);
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("None"));
    }

    void aLostDeviceIsShownAsLost() {
        CQuavixDlg dlg;
        m_Sim->SetPaced(true, "");
        Click(dlg, "startButton");
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("Running"));
        CModalCloser closer;
        m_Sim->Fail("GetCurrentPosition", DSERR_NODRIVER, CSimulatedSoundSystem::kAlways);
        // The capture device's own tests show when it counts a device as lost; this one shows
        // what the dialog makes of it.
        QVERIFY2(QTest::qWaitFor([&] { return dlg.Detector()->IsDeviceLost(); }, 5000),
                 "the capture device never reported the failing device as lost");
        QTRY_COMPARE(Text(dlg, "statusEdit"), QStringLiteral("Lost"));
        QCOMPARE(dlg.Detector()->GetState(), int(Running)); // the state code is unchanged
        // Stop and Start work as before
        Click(dlg, "stopButton");
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("Stopped"));
        m_Sim->ClearFailures();
        Click(dlg, "startButton");
        QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("Running"));
        QVERIFY(!dlg.Detector()->IsDeviceLost());
    }

#if QUAVIX_HAVE_PULSE
    void aSourceMadeOnTheServerAppearsAndLeaves() {
        if (qEnvironmentVariable("QUAVIX_TEST_PULSE") != QStringLiteral("1"))
            QSKIP("needs the private PulseAudio server: run inside tests/scripts/with-pulse.sh");
        std::unique_ptr<ISoundSystem> pulse = CreatePulseSoundSystem(true);
        QVERIFY(pulse != nullptr);
        SetSoundSystem(pulse.get());
        {
            CQuavixDlg dlg;
            const QStringList before = Items(dlg);
            QVERIFY(before.size() >= 2);
            Control<QComboBox>(dlg, "deviceList")->setCurrentIndex(1);
            const QString chosen = Selected(dlg);
            // a name of this run's own: other tests may share the server
            const QString sink = QStringLiteral("quavix_plug_%1").arg(QCoreApplication::applicationPid());
            const QString description = QStringLiteral("Plugged_%1").arg(QCoreApplication::applicationPid());
            const QString module = Pactl({"load-module", "module-null-sink", "sink_name=" + sink,
                                          "sink_properties=device.description=" + description});
            bool ok = false;
            module.toInt(&ok);
            QVERIFY2(ok, qPrintable(module));
            const QString monitor = QStringLiteral("Monitor of ") + description;
            QTRY_VERIFY_WITH_TIMEOUT(Items(dlg).contains(monitor), 5000);
            QCOMPARE(Selected(dlg), chosen);
            // chosen and captured from, then unplugged while stopped
            Control<QComboBox>(dlg, "deviceList")->setCurrentIndex(Items(dlg).indexOf(monitor));
            Click(dlg, "startButton");
            QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("Running"));
            Click(dlg, "stopButton");
            QCOMPARE(Pactl({"unload-module", module}), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!Items(dlg).contains(monitor), 5000);
            QCOMPARE(Items(dlg), before);
            QCOMPARE(Control<QComboBox>(dlg, "deviceList")->currentIndex(), 0);
        }
        SetSoundSystem(m_Sim.get());
    }

    void noServerIsSaidInTheStatus() {
        qputenv("PULSE_SERVER", "unix:/nonexistent/quavix-no-server");
        std::unique_ptr<ISoundSystem> pulse = CreatePulseSoundSystem(false);
        qunsetenv("PULSE_SERVER");
        SetSoundSystem(pulse.get());
        {
            qputenv("PULSE_SERVER", "unix:/nonexistent/quavix-no-server");
            CModalCloser closer;
            CQuavixDlg dlg;
            qunsetenv("PULSE_SERVER");
            QCOMPARE(Items(dlg), QStringList());
            QCOMPARE(Text(dlg, "statusEdit"), QStringLiteral("No server"));
            QCOMPARE(Control<QLineEdit>(dlg, "statusEdit")->toolTip(),
                     QStringLiteral("No sound server is reachable"));
        }
        SetSoundSystem(m_Sim.get());
    }
#endif
};

QTEST_MAIN(DeviceListTest)
#include "device_list_test.moc"
