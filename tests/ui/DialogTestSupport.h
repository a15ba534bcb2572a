#pragma once
// Helpers for driving the main dialog in tests: controls by name, detector messages posted as
// the detector posts them, and modal boxes closed as soon as they open.
#include "detector/DtmfMessages.h"
#include "detector/Magnitudes.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "ui/DialogDetector.h"
#include "ui/QuavixDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>

namespace quavix::test {

template <typename T> T* Control(QWidget& dialog, const char* name) {
    T* control = dialog.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr)
        qFatal("no control named %s", name);
    return control;
}

inline QString Text(QWidget& dialog, const char* name) {
    return Control<QLineEdit>(dialog, name)->text();
}

inline WPARAM FloatBits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Posts as the detector does, lets the dialog handle it, and shows the fields without
// waiting for the end of the display frame.
inline void Deliver(CQuavixDlg& dialog, UINT message, WPARAM wParam, LPARAM lParam = 0) {
    dialog.PostMessage(message, wParam, lParam);
    QCoreApplication::sendPostedEvents(&dialog, 0);
    dialog.ShowPendingText();
}
inline void DeliverKey(CQuavixDlg& dialog, char key) {
    Deliver(dialog, WM_DTMF_KEY, WPARAM(key));
}
inline void DeliverMaximum(CQuavixDlg& dialog, float v) {
    Deliver(dialog, WM_DTMF_MAXIMUM, FloatBits(v));
}
inline void DeliverMagnitudes(CQuavixDlg& dialog, const CMagnitudes& record) {
    Deliver(dialog, WM_DTMF_MAGNITUDES, 0, reinterpret_cast<LPARAM>(new CMagnitudes(record)));
}

// A configuration folder of the test's own for as long as it lives (XDG_CONFIG_HOME), so that
// dialogs neither read the user's remembered settings nor leave theirs behind.
class CTemporaryConfig {
public:
    CTemporaryConfig() : m_Old(qgetenv("XDG_CONFIG_HOME")), m_HadOld(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", m_Dir.path().toLocal8Bit());
    }
    ~CTemporaryConfig() {
        if (m_HadOld)
            qputenv("XDG_CONFIG_HOME", m_Old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    CTemporaryConfig(const CTemporaryConfig&) = delete;
    CTemporaryConfig& operator=(const CTemporaryConfig&) = delete;

    // The settings file the dialog reads and writes.
    QString SettingsFile() const { return m_Dir.filePath(QStringLiteral("Quavix/quavix.ini")); }
    QString Path() const { return m_Dir.path(); }
    // Back to no remembered settings.
    void Forget() const { QFile::remove(SettingsFile()); }

private:
    QTemporaryDir m_Dir;
    QByteArray m_Old;
    bool m_HadOld;
};

// What a dialog test case stands on: no remembered settings in or out, a fresh simulated sound
// system installed as the process's, and, where the cases share one, a dialog on it. A Qt test
// class inherits it (after QObject) and calls Begin in init() and End in cleanup(). Test thread.
class CSimulatedDialogCase {
protected:
    enum class Dialog { None, Made };

    void Begin(Dialog dialog) {
        m_Config.Forget();
        m_Sim = std::make_unique<CSimulatedSoundSystem>();
        SetSoundSystem(m_Sim.get());
        if (dialog == Dialog::Made)
            m_Dlg = std::make_unique<CQuavixDlg>();
    }
    // The dialog goes first: it may still use the sound system while it closes.
    void End() {
        m_Dlg.reset();
        SetSoundSystem(nullptr);
        m_Sim.reset();
    }

    CTemporaryConfig m_Config;
    std::unique_ptr<CSimulatedSoundSystem> m_Sim;
    std::unique_ptr<CQuavixDlg> m_Dlg; // with Dialog::Made
};

// Watches for modal windows while it lives: each one that opens is handed to inspect (which
// may act on it) and then closed.
class CModalCloser {
public:
    explicit CModalCloser(std::function<void(QWidget*)> inspect = {}) : m_Inspect(std::move(inspect)) {
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == m_Last)
                return;
            m_Last = modal;
            ++m_Count;
            if (m_Inspect)
                m_Inspect(modal);
            modal->close();
        });
        m_Timer.start(10);
    }
    int Count() const { return m_Count; }

private:
    std::function<void(QWidget*)> m_Inspect;
    QTimer m_Timer;
    QPointer<QWidget> m_Last;
    int m_Count = 0;
};

} // namespace quavix::test
