// The main dialog's remembered settings: applied once the dialog is initialised, written a
// moment after each change and when the dialog goes. The threshold is not among them: each Start
// sets it for the rate.
#include "ui/DialogDetector.h"
#include "ui/DeviceList.h"
#include "ui/QuavixDlg.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>

void CQuavixDlg::ApplySettings(const CDialogSettings& settings) {
    // Settings applied from code are no choice of the user's: nothing restarts or is saved.
    const QSignalBlocker deviceBlocker(m_DeviceList);
    const QSignalBlocker rateBlocker(m_RateList);
    const QSignalBlocker channelBlocker(m_ChannelList);
    const QSignalBlocker validatedBlocker(m_ValidatedKeys);
    // A device that is gone leaves the first one, the system's default, selected.
    const int device = settings.device.isEmpty() ? -1 : m_DeviceList->findText(settings.device);
    if (device > 0) {
        m_DeviceList->setCurrentIndex(device);
        m_pDetector->CreateDevice(m_DeviceList->itemData(device).toInt());
    }
    m_RateList->setCurrentIndex(std::max(0, m_RateList->findData(settings.rate)));
    m_ChannelList->setCurrentIndex(settings.channel);
    m_pDetector->SetChannel(settings.channel);
    if (settings.signalNoiseDb)
        m_pDetector->SetSignalNoiseDb(*settings.signalNoiseDb);
    if (settings.twistDb)
        m_pDetector->SetTwistDb(*settings.twistDb);
    m_ValidatedKeys->setChecked(settings.validatedKeys);
    OnValidatedKeys(settings.validatedKeys);
    ShowSettings();
    // Only where a screen still shows the window's corner: a screen that was unplugged would
    // leave the window out of sight.
    m_WindowPos = settings.windowPos;
    if (settings.windowPos && QGuiApplication::screenAt(*settings.windowPos + QPoint(8, 8)) != nullptr)
        move(*settings.windowPos);
    m_SaveSoon.stop();
}

CDialogSettings CQuavixDlg::CurrentSettings() const {
    CDialogSettings settings;
    settings.device = m_DeviceList->currentText();
    settings.rate = m_RateList->currentData().toInt();
    settings.channel = std::max(0, m_ChannelList->currentIndex());
    settings.signalNoiseDb = m_pDetector->GetSignalNoiseDb();
    settings.twistDb = m_pDetector->GetTwistDb();
    settings.validatedKeys = m_ValidatedKeys->isChecked();
    settings.windowPos = isVisible() ? std::optional<QPoint>(pos()) : m_WindowPos;
    return settings;
}

void CQuavixDlg::SaveSettings() {
    m_SaveSoon.stop();
    if (m_pDetector)
        CurrentSettings().Save(m_SettingsPath);
}

void CQuavixDlg::SaveSettingsSoon() {
    m_SaveSoon.start();
}

void CQuavixDlg::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // A window that was never shown has no position of the user's to keep.
    if (isVisible()) {
        m_WindowPos = pos();
        SaveSettingsSoon();
    }
}
