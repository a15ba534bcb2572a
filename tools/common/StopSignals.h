#pragma once
// SIGINT and SIGTERM turned into a flag that a tool's main loop polls while a mode that runs
// until stopped runs, so that the device is stopped cleanly rather than the process killed under
// it. The first signal also puts the default actions back: a second one ends the process even
// when the stop itself hangs.
#include <csignal>

class CStopSignals {
public:
    // Main thread, before the device starts: clears the flag and installs the handlers.
    CStopSignals();
    // Main thread, after the device stopped: the actions from before the constructor come back.
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Any thread, no lock: whether a stop signal came since the constructor.
    static bool Raised() { return s_Raised != 0; }

private:
    static void OnSignal(int signal);
    static volatile std::sig_atomic_t s_Raised;

#if defined(_WIN32)
    using Action = void (*)(int);
#else
    using Action = struct sigaction;
#endif
    Action m_PreviousInt{};
    Action m_PreviousTerm{};
};
