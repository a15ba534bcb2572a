/*
 * Prints the sound devices of one kind, one numbered line each, by collecting their descriptions
 * through a callback and writing them out once the enumeration has succeeded. A failed enumeration
 * and an empty list go to standard error with different messages, and both return 0. The printed
 * index is the position in the order of enumeration, so the names must not be sorted or filtered
 * in between.
 */
#include "tools/common/DeviceList.h"

#include "tools/common/ToolDiagnostics.h"
#include "tools/common/ToolOutput.h"

#include "platform/sound/SoundService.h"

#include <cstdio>
#include <string>
#include <vector>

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
    const char* what = capture ? "capture" : "playback";
    if (FAILED(hr)) {
        const std::string detail = quiet.Reason();
        FlushOut();
        std::fprintf(stderr, "%s: no %s device: no sound server reachable (%s%s%s)\n", tool, what,
                     DXGetErrorString(hr).c_str(), detail.empty() ? "" : ": ", detail.c_str());
        return 0;
    }
    if (names.empty()) {
        FlushOut();
        std::fprintf(stderr, "%s: no %s device found\n", tool, what);
        return 0;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteOut(std::to_string(i) + " " + names[i] + "\n");
    }
    return 0;
}
