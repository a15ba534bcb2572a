#pragma once
// SIGINT and SIGTERM turned into a flag that the main loop polls, so the device is stopped
// cleanly rather than the process being killed under it.
#include <csignal>

class StopSignals {
public:
    // Main thread, before any device thread starts.
    static void Install();
    // Any thread, no lock.
    static bool Raised() { return s_Raised != 0; }

private:
    static void OnSignal(int);
    static volatile std::sig_atomic_t s_Raised;
};
