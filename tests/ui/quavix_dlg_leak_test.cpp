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

    std::unique_ptr<CSimulatedSoundSystem> m_Sim;
    std::unique_ptr<CQuavixDlg> m_Dlg;

private slots:
    void init() {
        m_Sim = std::make_unique<CSimulatedSoundSystem>();
        SetSoundSystem(m_Sim.get());
        m_Dlg = std::make_unique<CQuavixDlg>();
    }
    void cleanup() {
        m_Dlg.reset();
        SetSoundSystem(nullptr);
        m_Sim.reset();
    }

    void closingWhileCaptureRunsFreesUndeliveredRecords() {
        m_Sim->SetPaced(true, "123");
        Control<QPushButton>(*m_Dlg, "startButton")->click();
        QCOMPARE(m_Dlg->Detector()->GetState(), int(Running));
        // The detector posts: the dialog has taken a maximum of its records.
        QTRY_VERIFY(Text(*m_Dlg, "maxFromMaxEdit") != QStringLiteral("0"));
        // the detector keeps posting while the dialog goes; queued records must not leak
        for (int i = 0; i < 5; ++i)
            m_Dlg->PostMessage(WM_DTMF_MAGNITUDES, 0, reinterpret_cast<LPARAM>(new CMagnitudes()));
        m_Dlg.reset();
    }
};

QTEST_MAIN(QuavixDlgLeakTest)
#include "quavix_dlg_leak_test.moc"
