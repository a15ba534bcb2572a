#include "ui/DialogDetector.h"

CDialogDetector::~CDialogDetector() {
    try {
        Stop();
    } catch (...) {
        // A destructor must not throw; the device is being torn down whatever happened.
    }
}

CDialogDetector::DeviceList CDialogDetector::ListDevices(bool rescan) {
    if (rescan && GetState() == Stopped) {
        m_pDSCapture.reset();
        SoundSystem().RescanDevices();
    }
    DeviceList list;
    list.result = SoundSystem().EnumerateCapture([&list](const SoundDeviceId* id, const std::string& name) {
        list.names.push_back(name);
        list.ids.push_back(id != nullptr ? *id : SoundDeviceId{});
        return true;
    });
    if (FAILED(list.result)) {
        list.names.clear(); // a system that gave up halfway has no list worth showing
        list.ids.clear();
    }
    return list;
}

void CDialogDetector::UseDevices(DeviceList list) {
    m_DeviceNames = std::move(list.names);
    m_DeviceGuids = std::move(list.ids);
}

bool CDialogDetector::IsDefaultDevice(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_DeviceGuids.size() &&
           m_DeviceGuids[static_cast<std::size_t>(index)].empty();
}
