#include "ui/QuavixDlg.h"

#include "audio/WaveDeviceState.h"
#include "detector/DtmfMessages.h"
#include "detector/KeyPress.h"
#include "detector/Magnitudes.h"
#include "platform/Trace.h"
#include "ui/AboutDlg.h"
#include "ui/AppIcon.h"
#include "ui/DeviceList.h"
#include "ui/DialogDetector.h"
#include "ui/ErrorBoxes.h"
#include "ui/FieldPacer.h"
#include "ui/FrameClock.h"
#include "ui/MagnitudesView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
constexpr const char* kSource = "quavixdlg";
constexpr float kMinFromMaxReset = 2147483648.0f; // 2^31: exactly a float
constexpr int kReportsPerReset = 100;
// Settings are written a moment after the last change, so that a drag of a trackbar writes once
// and a session ended by logging out (no orderly close) still keeps them.
constexpr int kSaveDelayMs = 1000;
// How soon the status field shows a lost device.
constexpr int kLostPollMs = 250;
// How long device news may keep coming before the list is rebuilt once for all of it.
constexpr int kDeviceSettleMs = 100;
// The value fields show at most five times a second, as fast as a changing number can be read;
// the plot moves with every display frame.
constexpr int kFramesPerFieldShowing = 200 / kDisplayFrameMs;

constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr const char* kChannels[] = {"Left + Right", "Left", "Right", "Left - Right"};

// The item data of the selected item, -1 when nothing is selected.
int SelectedItemData(const QComboBox* list) {
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

// A trackbar position from code: truncated toward zero, held to the range as the control
// holds it, and without a signal, since the user did not move it.
void SetPosQuietly(QSlider* slider, double position) {
    const double held = std::clamp(position, double(slider->minimum()), double(slider->maximum()));
    const QSignalBlocker blocker(slider);
    slider->setValue(static_cast<int>(std::isnan(held) ? 0.0 : held));
}

float FloatFromBits(WPARAM wParam) {
    const auto bits = static_cast<std::uint32_t>(wParam);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

WPARAM BitsFromFloat(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A float as the exchange shows it: six significant digits.
QString ExchangeText(float v) {
    return QString::asprintf("%.*g", 6, double(v));
}

} // namespace

CQuavixDlg::CQuavixDlg(QWidget* parent)
    : QDialog(parent),
      m_Mailbox([this] { QCoreApplication::postEvent(this, new QEvent(MailboxEventType())); }),
      m_SettingsPath(CDialogSettings::DefaultPath()) {
    setObjectName(QStringLiteral("quavixDlg"));
    setWindowTitle(QStringLiteral("Quavix"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    m_Frame = new CFrameClock(this);
    // First at each frame's end: the messages, whose changes the plot and the fields then show.
    connect(m_Frame, &CFrameClock::Ended, this, &CQuavixDlg::DeliverMessages);
    CreateControls();
    m_MagnitudesView->SetFrameClock(m_Frame);
    m_Fields = new CFieldPacer(this, m_Frame, kFramesPerFieldShowing);
    ConnectControls();
    m_Icon = LoadAppIcon();
    OnInitDialog();
    ApplySettings(CDialogSettings::Load(m_SettingsPath));
    WatchDevices();
}

CQuavixDlg::~CQuavixDlg() {
    SoundSystem().WatchCaptureDevices(nullptr); // no device news for a dialog that is going
    SaveSettings();
    // The detector's destruction stops the capture thread: from here on nothing is posted.
    // Messages still in the mailbox go with it, and it frees their records.
    m_pDetector.reset();
    m_ErrorBoxes.reset();
}

void CQuavixDlg::ConnectControls() {
    connect(findChild<QPushButton*>(QStringLiteral("startButton")), &QPushButton::clicked, this,
            &CQuavixDlg::OnStart);
    connect(findChild<QPushButton*>(QStringLiteral("stopButton")), &QPushButton::clicked, this,
            &CQuavixDlg::OnStop);
    connect(findChild<QPushButton*>(QStringLiteral("defThresholdButton")), &QPushButton::clicked, this,
            &CQuavixDlg::OnDefThreshold);
    connect(findChild<QPushButton*>(QStringLiteral("defSignalNoiseButton")), &QPushButton::clicked, this,
            &CQuavixDlg::OnDefSignalNoise);
    connect(findChild<QPushButton*>(QStringLiteral("defTwistButton")), &QPushButton::clicked, this,
            &CQuavixDlg::OnDefTwist);
    // Lists filled from code block their signals, so only the user's choices arrive here.
    connect(m_DeviceList, &QComboBox::currentIndexChanged, this, &CQuavixDlg::RestartCapture);
    connect(m_RateList, &QComboBox::currentIndexChanged, this, &CQuavixDlg::RestartCapture);
    connect(m_ChannelList, &QComboBox::currentIndexChanged, this, &CQuavixDlg::OnChannelChange);
    // Every user move of a trackbar (drag, keys, wheel, click in the channel) changes its value;
    // positions set from code are silent.
    for (QSlider* slider : {m_ThresholdSlider, m_SignalNoiseSlider, m_TwistSlider})
        connect(slider, &QSlider::valueChanged, this, [this, slider] { OnHScroll(slider); });
    m_MagnitudesView->SetPointReceiver(
        [this](const double* level) { OnMagnitudePoint(reinterpret_cast<WPARAM>(level), 0); });
    // The log's own menu (copy, select all ...) gets the key actions at its end.
    m_KeyLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_KeyLog, &QWidget::customContextMenuRequested, this, &CQuavixDlg::OnKeyLogMenu);
    connect(m_DeviceList, &CDeviceList::Opening, this, &CQuavixDlg::OnDeviceListOpening);
    connect(m_ValidatedKeys, &QCheckBox::toggled, this, &CQuavixDlg::OnValidatedKeys);

    m_SaveSoon.setSingleShot(true);
    m_SaveSoon.setInterval(kSaveDelayMs);
    connect(&m_SaveSoon, &QTimer::timeout, this, &CQuavixDlg::SaveSettings);
    m_LostPoll.setInterval(kLostPollMs);
    connect(&m_LostPoll, &QTimer::timeout, this, &CQuavixDlg::PollDeviceLost);
    m_DeviceRefresh.setSingleShot(true);
    m_DeviceRefresh.setInterval(kDeviceSettleMs);
    connect(&m_DeviceRefresh, &QTimer::timeout, this, [this] { RefreshDevices(false); });
}

void CQuavixDlg::OnInitDialog() {
    UpdateData(false);
    AppendAboutToSystemMenu();
    setWindowIcon(m_Icon);
    m_ErrorBoxes = std::make_unique<CErrorBoxes>(this);
    m_pDetector = std::make_unique<CDialogDetector>(this);

    const QSignalBlocker deviceBlocker(m_DeviceList);
    m_DeviceList->clear();
    for (int i = 0; i < m_pDetector->GetDeviceCount(); ++i)
        m_DeviceList->addItem(QString::fromStdString(m_pDetector->GetDeviceName(i)), i);
    m_DeviceList->setCurrentIndex(-1);
    if (m_DeviceList->count() > 0) {
        m_DeviceList->setCurrentIndex(0);
        m_pDetector->CreateDevice(0);
    } else {
        // Asked again without a box (the first asking showed one if it failed), for the reason.
        ShowDeviceAvailability(m_pDetector->ListDevices(false).result);
    }

    const QSignalBlocker rateBlocker(m_RateList);
    m_RateList->clear();
    for (int rate : kRates)
        m_RateList->addItem(QString::number(rate), rate);
    m_RateList->setCurrentIndex(0);

    const QSignalBlocker channelBlocker(m_ChannelList);
    m_ChannelList->clear();
    for (const char* text : kChannels)
        m_ChannelList->addItem(QString::fromLatin1(text));
    m_ChannelList->setCurrentIndex(0);

    // Ranges set from code move no setting, even where they move a thumb.
    const QSignalBlocker thresholdBlocker(m_ThresholdSlider);
    const QSignalBlocker signalNoiseBlocker(m_SignalNoiseSlider);
    const QSignalBlocker twistBlocker(m_TwistSlider);
    m_ThresholdSlider->setRange(1, 10000);
    m_ThresholdSlider->setPageStep(100);
    m_SignalNoiseSlider->setRange(-160, 0);
    m_SignalNoiseSlider->setPageStep(10);
    m_TwistSlider->setRange(-160, 0);
    m_TwistSlider->setPageStep(10);
    ShowSettings();
}

#ifndef Q_OS_WIN
// The window system keeps the system menu to itself here: the About item goes to the context
// menu instead (contextMenuEvent).
void CQuavixDlg::AppendAboutToSystemMenu() {}
#endif

void CQuavixDlg::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(CreateContextMenu());
    menu->exec(event->globalPos());
}

QMenu* CQuavixDlg::CreateContextMenu() {
#ifndef Q_OS_WIN
    QMenu* menu = CreateSystemMenu();
    menu->setObjectName(QStringLiteral("contextMenu"));
    QAction* first = menu->actions().value(0);
    AddKeyActions(menu, first);
    menu->insertSeparator(first);
#else
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("contextMenu"));
    AddKeyActions(menu, nullptr);
#endif
    return menu;
}

QMenu* CQuavixDlg::CreateSystemMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("systemMenu"));
    menu->addAction(QStringLiteral("Mi&nimize"), this, &QWidget::showMinimized);
    if (isMaximized())
        menu->addAction(QStringLiteral("&Restore"), this, &QWidget::showNormal);
    else
        menu->addAction(QStringLiteral("Ma&ximize"), this, &QWidget::showMaximized);
    menu->addAction(QStringLiteral("&Close"), this, &QWidget::close);
    menu->addSeparator();
    QAction* about =
        menu->addAction(QStringLiteral("&About Quavix..."), this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    about->setObjectName(QStringLiteral("aboutAction"));
    return menu;
}

void CQuavixDlg::OnSysCommand(UINT id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        OnAbout();
}

void CQuavixDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

bool CQuavixDlg::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_Mailbox.Post(QueuedMessage{message, wParam, lParam});
}

QEvent::Type CQuavixDlg::MailboxEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void CQuavixDlg::DeliverMessages() {
    std::vector<QueuedMessage> batch = std::move(m_SpareBatch);
    if (m_Mailbox.Take(batch)) {
        // The plot shows what this batch changes now, in one repaint with the fields if they are
        // due; what comes next waits for the frame's end, when this runs again.
        m_Frame->Open();
        for (QueuedMessage& message : batch)
            OnWndMessage(message);
        m_MagnitudesView->Flush(); // the fields keep their own, slower pace
    }
    batch.clear();
    m_SpareBatch = std::move(batch);
}

bool CQuavixDlg::event(QEvent* event) {
    if (event->type() == MailboxEventType()) {
        // Within an open frame the messages wait for its end, with whatever else comes.
        if (!m_Frame->IsOpen())
            DeliverMessages();
        return true;
    }
    if (event->type() == DevicesChangedEventType()) {
        m_DeviceRefresh.start();
        return true;
    }
    return QDialog::event(event);
}

bool CQuavixDlg::OnWndMessage(QueuedMessage& message) {
    // A record in lParam goes to its handler, which frees it.
    const LPARAM record = std::exchange(message.lParam, 0);
    switch (message.message) {
    case WM_DTMF_KEY:
        OnDtmfKey(message.wParam, 0);
        return true;
    case WM_DTMF_MAXIMUM:
        OnDtmfMaximum(message.wParam, 0);
        return true;
    case WM_DTMF_MAGNITUDES:
        OnDtmfMagnitudes(message.wParam, record);
        return true;
    case WM_DTMF_PRESS:
        OnDtmfPress(message.wParam, record);
        return true;
    case WM_MAGNITUDE_POINT:
        OnMagnitudePoint(message.wParam, 0);
        return true;
    default:
        QTRACE(kSource, "message 0x%x not handled\n", unsigned(message.message));
        return false;
    }
}

// The dialog is the program's main window: neither Enter nor Escape ends it, so that a stray key
// never takes the running capture and the unsaved key log with it. Closing is the close
// button's and the system menu's.
void CQuavixDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter presses the button that has the focus, and does nothing anywhere else.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void CQuavixDlg::OnStart() {
    if (!m_pDetector || m_pDetector->GetState() != Stopped)
        return;
    m_pDetector->CreateDevice(SelectedItemData(m_DeviceList));
    const auto rate = static_cast<std::uint32_t>(SelectedItemData(m_RateList));
    m_pDetector->SetWaveFormat(rate, 2, 16);
    m_pDetector->SetChannel(m_ChannelList->currentIndex());
    m_KeyRecords.Start(rate); // before the first frame, so that press times count from it
    m_pDetector->RequestState(Running);
    m_KeyLog->textCursor().removeSelectedText();
    m_Status = QString::fromLatin1(StateText(m_pDetector->GetState()));
    m_StatusFromDevice = true;
    if (m_pDetector->GetState() == Running)
        m_LostPoll.start();
    m_MaxFromMax = 0.0f;
    m_MinFromMax = kMinFromMaxReset;
    m_MaxCount = 0;
    ShowSettings();
    UpdateData(false);
}

void CQuavixDlg::OnStop() {
    if (!m_pDetector || m_pDetector->GetState() != Running)
        return;
    EndCapture();
    m_LostPoll.stop();
    UpdateData(true);
    m_Status = QString::fromLatin1(StateText(m_pDetector->GetState()));
    m_StatusFromDevice = true;
    UpdateData(false);
    // The plot's maximum counts as one more report.
    OnDtmfMaximum(BitsFromFloat(static_cast<float>(m_MagnitudesView->GetMaximum())), 0);
    m_Fields->Flush(); // what the user did shows at once
    if (m_DevicesPending)
        RefreshDevices(false); // news that came while running and could not be shown then
}

void CQuavixDlg::RestartCapture() {
    SaveSettingsSoon();
    if (!m_pDetector || m_pDetector->GetState() != Running)
        return; // the new choice applies at the next Start
    EndCapture(); // the old capture's reports, before Start resets the values and times
    OnStart();
}

void CQuavixDlg::EndCapture() {
    m_pDetector->RequestState(Stopped);
    // The capture thread has ended: this thread feeds the validator now, and a press still
    // sounding at the end is reported as at the end of a file instead of being lost.
    if (m_pDetector->IsValidating())
        m_pDetector->FinishValidator();
    // What the capture reported up to its end counts before Stop shows its values.
    DeliverMessages();
}

void CQuavixDlg::OnChannelChange() {
    if (m_pDetector)
        m_pDetector->SetChannel(m_ChannelList->currentIndex());
    SaveSettingsSoon();
}

void CQuavixDlg::OnHScroll(QSlider* slider) {
    if (!m_pDetector)
        return;
    const double position = slider->value() / 10.0;
    if (slider == m_ThresholdSlider)
        m_pDetector->SetThreshold(position);
    else if (slider == m_TwistSlider)
        m_pDetector->SetTwistDb(position);
    else if (slider == m_SignalNoiseSlider)
        m_pDetector->SetSignalNoiseDb(position);
    ShowSettings();
    UpdateData(false);
    SaveSettingsSoon();
}

void CQuavixDlg::OnDefThreshold() {
    m_pDetector->ResetThreshold();
    ShowSettings();
    UpdateData(false);
}

void CQuavixDlg::OnDefSignalNoise() {
    m_pDetector->ResetSignalNoise();
    ShowSettings();
    UpdateData(false);
    SaveSettingsSoon();
}

void CQuavixDlg::OnDefTwist() {
    m_pDetector->ResetTwist();
    ShowSettings();
    UpdateData(false);
    SaveSettingsSoon();
}

int CQuavixDlg::OnDtmfKey(WPARAM wParam, LPARAM) {
    const auto key = static_cast<char16_t>(wParam & 0xFFFF);
    if (key == m_LastKey || m_ValidatedKeys->isChecked())
        return 1; // switched to validated presses, the log takes those instead
    AppendToKeyLog(static_cast<char>(key));
    m_KeyRecords.AddKey(static_cast<char>(key));
    m_LastKey = key;
    return 1;
}

int CQuavixDlg::OnDtmfPress(WPARAM, LPARAM lParam) {
    if (lParam == 0)
        return 0;
    const std::unique_ptr<CKeyPress> press(reinterpret_cast<CKeyPress*>(lParam));
    if (!m_ValidatedKeys->isChecked())
        return 1;
    // Every press is a press of its own: one key pressed twice shows twice.
    AppendToKeyLog(press->key);
    m_KeyRecords.AddPress(*press, m_pDetector->GetChannel());
    m_LastKey = static_cast<char16_t>(press->key);
    return 1;
}

void CQuavixDlg::MarkKeyLogSwitch() {
    // Only between keys: an empty log, or one that already ends a line, needs no mark.
    const QString text = m_KeyLog->document()->lastBlock().text();
    if (text.isEmpty())
        return;
    QTextCursor end(m_KeyLog->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\n"));
}

void CQuavixDlg::AppendToKeyLog(char key) {
    // Appended where the log ends, whatever the user has typed or selected there.
    QTextCursor end(m_KeyLog->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString(QChar::fromLatin1(key)));
    QScrollBar* scroll = m_KeyLog->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

int CQuavixDlg::OnDtmfMaximum(WPARAM wParam, LPARAM) {
    const float v = FloatFromBits(wParam);
    if (double(v) < 1e-8)
        return 1;
    m_Fields->SetText(m_MaxMagnitude, QString::asprintf("%4.8f", double(v)));
    if (v >= m_MaxFromMax)
        m_MaxFromMax = v;
    if (v <= m_MinFromMax)
        m_MinFromMax = v;
    WriteExchangedValues(true); // UpdateData(false), at the display's pace
    // The reset shows with the next report, which the fields then show alone.
    if (++m_MaxCount > kReportsPerReset) {
        m_MaxFromMax = 0.0f;
        m_MinFromMax = kMinFromMaxReset;
        m_MaxCount = 0;
    }
    return 1;
}

int CQuavixDlg::OnDtmfMagnitudes(WPARAM, LPARAM lParam) {
    if (lParam == 0)
        return 0;
    std::unique_ptr<CMagnitudes> record(reinterpret_cast<CMagnitudes*>(lParam));
    m_MagnitudesView->AddMagnitudes(*record);
    return 1;
}

int CQuavixDlg::OnMagnitudePoint(WPARAM wParam, LPARAM) {
    if (wParam == 0)
        return 0;
    const double v = *reinterpret_cast<const double*>(wParam);
    m_PointLevel->setText(v > 1e-8 ? QString::asprintf("%4.8f", v) : QStringLiteral("0"));
    return 1;
}

void CQuavixDlg::ShowSettings() {
    const double threshold = m_pDetector->GetThreshold();
    const double twistDb = m_pDetector->GetTwistDb();
    const double signalNoiseDb = m_pDetector->GetSignalNoiseDb();
    SetPosQuietly(m_ThresholdSlider, threshold * 10.0);
    SetPosQuietly(m_TwistSlider, twistDb * 10.0);
    SetPosQuietly(m_SignalNoiseSlider, signalNoiseDb * 10.0);
    m_ThresholdEdit->setText(QString::asprintf("%1.2f", threshold));
    m_TwistEdit->setText(QString::asprintf("%1.2f", twistDb));
    m_SignalNoiseEdit->setText(QString::asprintf("%1.2f", signalNoiseDb));
}

bool CQuavixDlg::UpdateData(bool saveAndValidate) {
    if (saveAndValidate)
        return ReadExchangedValues();
    WriteExchangedValues();
    return true;
}

void CQuavixDlg::WriteExchangedValues(bool paced) {
    const auto set = [this, paced](QLineEdit* field, const QString& text) {
        if (paced)
            m_Fields->SetText(field, text);
        else
            m_Fields->SetTextNow(field, text);
    };
    set(m_StatusEdit, m_Status);
    set(m_MaxFromMaxEdit, ExchangeText(m_MaxFromMax));
    set(m_MinFromMaxEdit, ExchangeText(m_MinFromMax));
}

void CQuavixDlg::ShowPendingText() {
    DeliverMessages();
    m_Fields->Flush();
}

bool CQuavixDlg::ReadExchangedValues() {
    m_Fields->Flush(); // the fields hold what was last written to them
    m_Status = m_StatusEdit->text();
    // In exchange order; a field that is not a number stops the reading there.
    bool ok = false;
    const double maxFromMax = m_MaxFromMaxEdit->text().toDouble(&ok);
    if (!ok)
        return false;
    m_MaxFromMax = static_cast<float>(maxFromMax);
    const double minFromMax = m_MinFromMaxEdit->text().toDouble(&ok);
    if (!ok)
        return false;
    m_MinFromMax = static_cast<float>(minFromMax);
    return true;
}
