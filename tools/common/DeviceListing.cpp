/*
 * Lists the sound devices of one kind and words the message for when there is none.
 * ListSoundDevices collects the descriptions through a callback, then prints them numbered from 0
 * in that order. A failed or empty enumeration goes through NoSoundDevice to standard error, and
 * the result is 0 in each case.
 */
#include "tools/common/DeviceListing.h"

#include "tools/common/ToolDiagnostics.h"
#include "tools/common/ToolOutput.h"

#include "platform/sound/SoundService.h"

#include <cstdio>
#include <string>
#include <vector>

// The detail goes in brackets and is left out when empty. For Capture and "it found none" the text
// starts with "no capture device from the sound system", then the system's name in quotes and "(it
// found none)", before the closing hint.
std::string NoSoundDevice(SoundDeviceKind kind, const std::string& detail) {
    return std::string("no ") + (kind == SoundDeviceKind::Capture ? "capture" : "playback") +
           " device from the sound system '" + SoundSystem().Name() + "'" + (detail.empty() ? "" : " (" + detail + ")") +
           "; QUAVIX_AUDIO=pulse|portaudio|simulated chooses the sound system";
}

int ListSoundDevices(const char* tool, SoundDeviceKind kind) {
    const bool capture = kind == SoundDeviceKind::Capture;
    CToolDiagnostics quiet; // the sound system's trace lines stay off the terminal
    std::vector<std::string> names;
    const auto collect = [&names](const SoundDeviceId*, const std::string& description) {
        names.push_back(description);
        return true;
    };
    ISoundSystem& system = SoundSystem();
    const HRESULT hr = capture ? system.EnumerateCapture(collect) : system.EnumeratePlayback(collect);
    if (FAILED(hr)) {
        const std::string detail = quiet.Reason();
        FlushOut();
        std::fprintf(stderr, "%s: %s\n", tool,
                     NoSoundDevice(kind, "no sound server reachable: " + DXGetErrorString(hr) +
                                             (detail.empty() ? "" : ": " + detail))
                         .c_str());
        return 0;
    }
    if (names.empty()) {
        FlushOut();
        std::fprintf(stderr, "%s: %s\n", tool, NoSoundDevice(kind, "it found none").c_str());
        return 0;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteOut(std::to_string(i) + " " + names[i] + "\n");
    }
    return 0;
}
