/*
 * Routes both signals to one handler that only sets a sticky flag.
 */
#include "StopSignals.h"

volatile std::sig_atomic_t StopSignals::s_Raised = 0;

void StopSignals::OnSignal(int) {
    s_Raised = 1;
}

void StopSignals::Install() {
    std::signal(SIGINT, &StopSignals::OnSignal);
    std::signal(SIGTERM, &StopSignals::OnSignal);
}
