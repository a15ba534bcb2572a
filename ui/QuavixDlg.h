#pragma once
// The main window: picks the capture device, rate and channel mode, starts and stops the
// detector, shows the device state, the recognised keys, the strongest magnitudes and the
// plot, and drives the three detection settings with trackbars and Def buttons. It remembers the
// user's choices between runs, keeps the keys with their times for saving, follows capture
// devices that come and go, and says when the device is lost or there is none.
//
// Threads: everything runs on the user-interface thread except PostMessage, which the
// detector's capture thread calls. The dialog's only lock is its mailbox's (CMessageMailbox),
// held for a few instructions by PostMessage and by the UI thread taking the messages.
#include "platform/Message.h"
#include "platform/Result.h"
#include "ui/DialogSettings.h"
#include "ui/KeyRecords.h"
#include "ui/MessageMailbox.h"

#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CDialogDetector;
class CDeviceList;
class CMagnitudesView;
class CErrorBoxes;
class CFieldPacer;
class CFrameClock;
class QCheckBox;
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

    // Any thread, mailbox lock: queues the message for the UI thread, which handles the messages
    // in posting order, at once after a quiet spell and otherwise all that came within a
    // display frame at its end; never waits for the UI thread.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // UI thread, mailbox lock: handles at once the messages waiting for the end of the display
    // frame and shows at once the field texts that reports changed within it (both happen by
    // themselves at its end).
    void ShowPendingText();

    // UI thread: the detector the dialog owns (null only while the dialog is destroyed).
    CDialogDetector* Detector() const { return m_pDetector.get(); }
    // UI thread: the menu that ends with the About item (the context menu where the window
    // system has no extensible system menu). The caller owns it.
    QMenu* CreateSystemMenu();
    // UI thread: the dialog's context menu: "Clear keys" and "Save keys...", then, where the
    // window system has no extensible system menu, the system menu. The caller owns it.
    QMenu* CreateContextMenu();

    // UI thread: what Start does, for a start at launch.
    void StartCapture() { OnStart(); }
    // UI thread: empties the key log and its records; the next key is shown whatever it is.
    void ClearKeys();
    // UI thread: writes the kept keys to path as CSV (what "Save keys..." does once the user
    // has picked the file). False, after an error box, when the file could not be written.
    bool SaveKeys(const QString& path);
    // UI thread: the kept keys.
    const CKeyRecords& KeyRecords() const { return m_KeyRecords; }
    // UI thread: what the dialog would remember now; writes it to its settings file.
    CDialogSettings CurrentSettings() const;
    void SaveSettings();

    // Command number of the About item in the system menu.
    static constexpr UINT IDM_ABOUTBOX = 0x0010;

protected:
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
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
    void ApplySettings(const CDialogSettings& settings);
    void SaveSettingsSoon();

    // The device list, brought up to date: at start, when the sound system says the devices
    // changed, and when the list is opened on a system that cannot say.
    void WatchDevices();
    void RefreshDevices(bool rescan);
    void OnDeviceListOpening();
    QString DeviceKey(int item) const;
    void ShowDeviceAvailability(HRESULT result);
    // While running: the status field says so when the device is lost.
    void PollDeviceLost();
    void OnSaveKeys();
    void OnValidatedKeys(bool checked);
    static QEvent::Type DevicesChangedEventType();
    void OnKeyLogMenu(const QPoint& pos);
    void AddKeyActions(QMenu* menu, QAction* before);

    // The message map.
    void OnSysCommand(UINT id);
    void OnAbout();
    void OnStart();
    void OnStop();
    void RestartCapture();
    // Stops the running capture and handles what it reported, a press still open at its end
    // included.
    void EndCapture();
    void OnChannelChange();
    void OnHScroll(QSlider* slider);
    void OnDefThreshold();
    void OnDefSignalNoise();
    void OnDefTwist();
    // The messages posted since the UI thread last looked, in posting order; what they change
    // is shown at once, what comes after waits for the end of the display frame.
    void DeliverMessages();
    static QEvent::Type MailboxEventType();
    bool OnWndMessage(QueuedMessage& message);
    int OnDtmfKey(WPARAM wParam, LPARAM lParam);
    int OnDtmfPress(WPARAM wParam, LPARAM lParam);
    int OnDtmfMaximum(WPARAM wParam, LPARAM lParam);
    int OnDtmfMagnitudes(WPARAM wParam, LPARAM lParam);
    int OnMagnitudePoint(WPARAM wParam, LPARAM lParam);
    void AppendToKeyLog(char key);
    // The log goes on with the other kind of keys: a line break keeps the two from reading as one.
    void MarkKeyLogSwitch();

    void ShowSettings();
    // Data exchange: false writes the members to their controls, true reads them back.
    bool UpdateData(bool saveAndValidate);
    // paced: written from a report, shown with the display frame.
    void WriteExchangedValues(bool paced = false);
    bool ReadExchangedValues();

    QIcon m_Icon;
    // Declared before the detector, so that it outlives the detector's capture thread, which
    // posts into it.
    CMessageMailbox m_Mailbox;
    std::vector<QueuedMessage> m_SpareBatch; // storage that the mailbox takes for the next posts
    // The display frame shared by the plot, the value fields and the handling of messages.
    CFrameClock* m_Frame = nullptr;
    CDeviceList* m_DeviceList = nullptr;
    std::unique_ptr<CErrorBoxes> m_ErrorBoxes;
    std::unique_ptr<CDialogDetector> m_pDetector;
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

    QCheckBox* m_ValidatedKeys = nullptr;
    CKeyRecords m_KeyRecords;
    QString m_SettingsPath;
    std::optional<QPoint> m_WindowPos; // where the user last had the shown window
    QTimer m_SaveSoon;
    QTimer m_LostPoll;
    // Device events arrive in bursts (a card brings a source and a monitor): one refresh each.
    QTimer m_DeviceRefresh;
    bool m_DevicesWatched = false;
    bool m_DevicesPending = false; // news held back while running, shown at Stop
    // The status shows a state reached by Start or Stop (else the reason for an empty list).
    bool m_StatusFromDevice = false;
    bool m_ShowingReason = false;
};
