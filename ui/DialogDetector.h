#pragma once
// The main dialog's detector: the validating detector device with a device list that can be brought up to
// date while the dialog runs (devices plugged in or removed), without the error box that the
// first enumeration shows.
//
// Threads: as the detector; everything added here runs on the user-interface thread, no lock.
#include "detector/ValidatingDetector.h"
#include "platform/sound/SoundService.h"

#include <string>
#include <vector>

class CDialogDetector : public CValidatingDetector {
public:
    struct DeviceList {
        HRESULT result = S_OK;            // a failure: the sound system could not be asked
        std::vector<std::string> names;   // descriptions, in the system's order
        std::vector<SoundDeviceId> ids;   // empty identifier: the system's default device
    };

    // UI thread. Owner receives the detector's messages.
    explicit CDialogDetector(CWnd* owner) : CValidatingDetector(owner) {}
    // UI thread. Stops the capture before any part of the detector goes: the capture thread
    // calls OnData, which the classes below this one override.
    ~CDialogDetector() override;

    // UI thread, no lock: the capture devices as the sound system lists them now, leaving the
    // device's own list alone. rescan (only while Stopped) first lets go of the capture object
    // so that a system that fixes its list at start may look again.
    DeviceList ListDevices(bool rescan);
    // UI thread, no lock: list becomes the device list that CreateDevice indexes. Any state: a
    // running capture keeps its device; the next CreateDevice uses the new list.
    void UseDevices(DeviceList list);
    // UI thread, no lock: the length of the device list, without enumerating when it is empty.
    int ListedDevices() const { return static_cast<int>(m_DeviceNames.size()); }
    // UI thread, no lock: item index stands for the system's default device.
    bool IsDefaultDevice(int index) const;
};
