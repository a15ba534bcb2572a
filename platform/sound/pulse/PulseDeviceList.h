#pragma once
// The sources or sinks of a PulseAudio server, with the server's default.
#include "platform/Result.h"
#include "platform/sound/pulse/PulseContext.h"

#include <string>
#include <vector>

struct PulseDevice {
    std::string name;        // the server's name of the device: its identifier
    std::string description; // the device's own description ("Monitor of Test_Sink")
};

struct PulseDeviceList {
    std::vector<PulseDevice> devices; // in the server's order, monitor sources included
    std::string defaultName;          // the server's default source or sink (may be empty)

    // The description of the default device, or its name when it is not in the list.
    std::string DefaultDescription() const;
};

// Lists the sources (sources = true) or the sinks. DSERR_NODRIVER when the server does not
// answer. UI thread; takes the loop lock and waits a bounded time.
HRESULT ListPulseDevices(CPulseContext& context, bool sources, PulseDeviceList& list);
