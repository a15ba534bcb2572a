#pragma once
// The device list of a command-line tool (--list-devices).
enum class SoundDeviceKind { Capture, Playback };

// Main thread, while no device of the tool exists. Prints "index description" per device of the
// kind on standard output, the system's default first. When there is none, says so and why on
// standard error: no sound server reachable (the sound system cannot enumerate), or none found
// (it can, and has none). An empty list is a valid answer: the exit status is 0 either way.
int ListSoundDevices(const char* tool, SoundDeviceKind kind);
