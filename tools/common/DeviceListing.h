#pragma once
// The device listing of a command-line tool (--list-devices), and what a tool says when the
// sound system has no device.
#include <string>

enum class SoundDeviceKind { Capture, Playback };

// Main thread, while no device of the tool exists. Prints "index description" per device of the
// kind on standard output, the system's default first. When there is none, says so and why on
// standard error: no sound server reachable (the sound system cannot enumerate), or none found
// (it can, and has none). An empty list is a valid answer: the exit status is 0 either way.
int ListSoundDevices(const char* tool, SoundDeviceKind kind);

// Any thread. The reason of a failure to find a device of the kind, naming the sound system that
// was asked and the way to choose another: "no capture device from the sound system 'pulse'
// (<detail>); QUAVIX_AUDIO=pulse|portaudio|simulated chooses the sound system". detail may be
// empty.
std::string NoSoundDevice(SoundDeviceKind kind, const std::string& detail);
