// The main dialog's device list as devices come and go, and what the status field says about
// the device beside the state: lost while running, or why the list is empty.
//
// The list is rebuilt whenever the sound system reports news (PulseAudio's source events) or,
// on a system that cannot, when the user opens it (PortAudio, which then looks for devices
// afresh). The selection is kept by the device's description (the system's default entry, whose
// description names the current default, is kept as the default). While running, the list is
// rebuilt only when the running device is still in it; otherwise the news waits for Stop, so
// that the list never shows a device other than the one being captured.
#include "audio/WaveDeviceState.h"
#include "platform/sound/SoundService.h"
#include "ui/DeviceList.h"
#include "ui/DialogDetector.h"
#include "ui/FieldPacer.h"
#include "ui/QuavixDlg.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// Key of the default entry, which no description can equal: the default stays selected when its
// description (which names the current default device) changes.
const QString kDefaultKey = QStringLiteral("\x01" "default");

} // namespace

QEvent::Type CQuavixDlg::DevicesChangedEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void CQuavixDlg::WatchDevices() {
    // The sound system calls this on its own thread: the news only travels as an event.
    m_DevicesWatched = SoundSystem().WatchCaptureDevices(
        [this] { QCoreApplication::postEvent(this, new QEvent(DevicesChangedEventType())); });
}

void CQuavixDlg::OnDeviceListOpening() {
    if (!m_DevicesWatched)
        RefreshDevices(true);
}

QString CQuavixDlg::DeviceKey(int item) const {
    if (item < 0 || item >= m_DeviceList->count())
        return {};
    const int index = m_DeviceList->itemData(item).toInt();
    return m_pDetector->IsDefaultDevice(index) ? kDefaultKey : m_DeviceList->itemText(item);
}

void CQuavixDlg::RefreshDevices(bool rescan) {
    if (!m_pDetector)
        return;
    const bool running = m_pDetector->GetState() != Stopped;
    CDialogDetector::DeviceList list = m_pDetector->ListDevices(rescan && !running);
    const HRESULT result = list.result;
    const QString kept = DeviceKey(m_DeviceList->currentIndex());
    int keptItem = -1;
    for (int i = 0; i < static_cast<int>(list.names.size()); ++i) {
        const QString key = list.ids[static_cast<std::size_t>(i)].empty()
                                ? kDefaultKey
                                : QString::fromStdString(list.names[static_cast<std::size_t>(i)]);
        if (key == kept && keptItem < 0)
            keptItem = i;
    }
    m_DevicesPending = running && keptItem < 0;
    if (m_DevicesPending)
        return; // the running device is gone from the list: it stays shown until Stop

    const QSignalBlocker blocker(m_DeviceList); // a rebuilt list is no choice of the user's
    m_DeviceList->clear();
    for (int i = 0; i < static_cast<int>(list.names.size()); ++i)
        m_DeviceList->addItem(QString::fromStdString(list.names[static_cast<std::size_t>(i)]), i);
    m_pDetector->UseDevices(std::move(list));
    m_DeviceList->setCurrentIndex(keptItem >= 0 ? keptItem : (m_DeviceList->count() > 0 ? 0 : -1));
    // A server that went away sends no more news (the list is then asked when opened); one
    // that is back sends it again.
    WatchDevices();
    ShowDeviceAvailability(result);
}

void CQuavixDlg::ShowDeviceAvailability(HRESULT result) {
    QString reason;
    QString detail;
    if (m_DeviceList->count() == 0) {
        const bool pulse = QLatin1String(SoundSystem().Name()) == QLatin1String("pulse");
        if (FAILED(result) && pulse) {
            reason = QStringLiteral("No server");
            detail = QStringLiteral("No sound server is reachable");
        } else if (FAILED(result)) {
            reason = QStringLiteral("No sound");
            detail = QStringLiteral("The sound system cannot be used");
        } else {
            reason = QStringLiteral("No devices");
            detail = QStringLiteral("There is no capture device");
        }
    }
    m_StatusEdit->setToolTip(detail);
    if (m_pDetector->GetState() == Running)
        return; // the status shows the running capture; the list is not empty then anyway
    if (!reason.isEmpty()) {
        m_Status = reason;
        m_ShowingReason = true;
    } else if (m_ShowingReason) {
        // Devices are back: the status shows what it showed before there were none.
        m_Status = m_StatusFromDevice ? QString::fromLatin1(StateText(m_pDetector->GetState()))
                                      : QStringLiteral("None");
        m_ShowingReason = false;
    }
    m_Fields->SetTextNow(m_StatusEdit, m_Status);
}

void CQuavixDlg::PollDeviceLost() {
    if (!m_pDetector || m_pDetector->GetState() != Running) {
        m_LostPoll.stop();
        return;
    }
    if (!m_pDetector->IsDeviceLost() || m_Status == QLatin1String("Lost"))
        return;
    // Still Running as a state, but nothing comes: saying "Running" would report a failure as
    // success. Stop and Start work as before.
    m_Status = QStringLiteral("Lost");
    m_Fields->SetTextNow(m_StatusEdit, m_Status);
}
