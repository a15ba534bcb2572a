// The main dialog closed while the capture runs: the records the detector posted and the dialog
// never took are freed with it. Only the leak checker of a sanitizer build can see that, so this
// program runs in the sanitizer presets only (label sanitizer-only).
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "audio/WaveDeviceState.h"
#include "detector/InGoerzel.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace quavix::test;

class QuavixDlgLeakTest : public QObject {
    Q_OBJECT

private slots:
    void closingWhileCaptureRunsFreesUndeliveredRecords() {
        CSimulatedSoundSystem sim;
        SetSoundSystem(&sim);
        const std::unique_ptr<void, void (*)(void*)> restore(&sim, [](void*) { SetSoundSystem(nullptr); });
        auto dialog = std::make_unique<CQuavixDlg>();
        sim.SetPaced(true, "123");
        Control<QPushButton>(*dialog, "startButton")->click();
        QCOMPARE(dialog->Detector()->GetState(), int(Running));
        // The detector posts: the dialog has taken a maximum of its records.
        QTRY_VERIFY(Text(*dialog, "maxFromMaxEdit") != QStringLiteral("0"));
        // the detector keeps posting while the dialog goes; queued records must not leak
        for (int i = 0; i < 5; ++i)
            dialog->PostMessage(WM_DTMF_MAGNITUDES, 0, reinterpret_cast<LPARAM>(new CMagnitudes()));
        dialog.reset();
    }
};

QTEST_MAIN(QuavixDlgLeakTest)
#include "quavix_dlg_leak_test.moc"
