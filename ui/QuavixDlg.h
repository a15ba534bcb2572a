#pragma once
// The main window: picks the capture device, rate and channel mode, starts and stops the
// detector, shows the device state, the recognised keys, the strongest magnitudes and the
// plot, and drives the three detection settings with trackbars and Def buttons.
//
// Threads: everything runs on the user-interface thread except PostMessage, which the
// detector's capture thread calls. The dialog takes no lock of its own.
#include "platform/Message.h"

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <memory>

class CInGoerzel;
class CMagnitudesView;
class CErrorBoxes;
class CFieldPacer;
class CWndMessageEvent;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QMenu;

class CQuavixDlg : public QDialog, public CWnd {
    Q_OBJECT
public:
    // UI thread. Builds the controls and initialises them (creates the detector).
    explicit CQuavixDlg(QWidget* parent = nullptr);
    // UI thread. Deletes the detector first, which stops the capture, so that no message is
    // posted to a dialog that is going away; records of undelivered messages are freed.
    ~CQuavixDlg() override;

    // Any thread, no lock: queues the message as an event for the UI thread; never blocks.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // UI thread, no lock: shows at once the field texts that reports changed within the current
    // display frame (they show by themselves at its end).
    void ShowPendingText();

    // UI thread: the detector the dialog owns (null only while the dialog is destroyed).
    CInGoerzel* Detector() const { return m_pDetector.get(); }
    // UI thread: the menu that ends with the About item (the context menu where the window
    // system has no extensible system menu). The caller owns it.
    QMenu* CreateSystemMenu();

    // Command number of the About item in the system menu.
    static constexpr UINT IDM_ABOUTBOX = 0x0010;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
    void CreateControls();
    void ConnectControls();
    void OnInitDialog();
    void AppendAboutToSystemMenu();

    // The message map.
    void OnSysCommand(UINT id);
    void OnAbout();
    void OnStart();
    void OnStop();
    void RestartCapture();
    void OnChannelChange();
    void OnHScroll(QSlider* slider);
    void OnDefThreshold();
    void OnDefSignalNoise();
    void OnDefTwist();
    bool OnWndMessage(CWndMessageEvent& message);
    int OnDtmfKey(WPARAM wParam, LPARAM lParam);
    int OnDtmfMaximum(WPARAM wParam, LPARAM lParam);
    int OnDtmfMagnitudes(WPARAM wParam, LPARAM lParam);
    int OnMagnitudePoint(WPARAM wParam, LPARAM lParam);

    void ShowSettings();
    // Data exchange: false writes the members to their controls, true reads them back.
    bool UpdateData(bool saveAndValidate);
    // paced: written from a report, shown with the display frame.
    void WriteExchangedValues(bool paced = false);
    bool ReadExchangedValues();

    QIcon m_Icon;
    QComboBox* m_DeviceList = nullptr;
    std::unique_ptr<CErrorBoxes> m_ErrorBoxes;
    std::unique_ptr<CInGoerzel> m_pDetector;
    QString m_Status = QStringLiteral("None");
    QPlainTextEdit* m_KeyLog = nullptr;
    char16_t m_LastKey = u' ';
    QComboBox* m_RateList = nullptr;
    CMagnitudesView* m_MagnitudesView = nullptr;
    QLineEdit* m_MaxMagnitude = nullptr;
    std::int32_t m_MaxCount = 0;
    float m_MaxFromMax = 0.0f;
    float m_MinFromMax = 0.0f;
    QSlider* m_ThresholdSlider = nullptr;
    QSlider* m_SignalNoiseSlider = nullptr;
    QSlider* m_TwistSlider = nullptr;
    QComboBox* m_ChannelList = nullptr;
    QLineEdit* m_PointLevel = nullptr;

    // Controls without a member of their own in the exchange.
    QLineEdit* m_StatusEdit = nullptr;
    QLineEdit* m_MaxFromMaxEdit = nullptr;
    QLineEdit* m_MinFromMaxEdit = nullptr;
    QLineEdit* m_ThresholdEdit = nullptr;
    QLineEdit* m_SignalNoiseEdit = nullptr;
    QLineEdit* m_TwistEdit = nullptr;
    CFieldPacer* m_Fields = nullptr;
};
