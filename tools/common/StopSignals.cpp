/*
 * Catches SIGINT and SIGTERM into one static flag, with one variant for the C runtime's signal and
 * one for sigaction. The flag and the handlers belong to the whole process, so objects of this
 * class must not overlap in time.
 */
#include "tools/common/StopSignals.h"

volatile std::sig_atomic_t CStopSignals::s_Raised = 0;

#if defined(_WIN32)

void CStopSignals::OnSignal(int) {
    // A sig_atomic_t store is what a handler may do without risk of a torn value.
    s_Raised = 1;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

CStopSignals::CStopSignals() {
    // Cleared before the handlers go in; the other way round, a signal arriving in between would
    // be lost.
    s_Raised = 0;
    m_PreviousInt = std::signal(SIGINT, &CStopSignals::OnSignal);
    m_PreviousTerm = std::signal(SIGTERM, &CStopSignals::OnSignal);
}

CStopSignals::~CStopSignals() {
    std::signal(SIGINT, m_PreviousInt);
    std::signal(SIGTERM, m_PreviousTerm);
}

#else

namespace {

struct sigaction DefaultAction() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    return action;
}

} // namespace

// Signal context: only sigaction and a sig_atomic_t store, both safe there.
void CStopSignals::OnSignal(int) {
    s_Raised = 1;
    const struct sigaction fallback = DefaultAction();
    sigaction(SIGINT, &fallback, nullptr);
    sigaction(SIGTERM, &fallback, nullptr);
}

CStopSignals::CStopSignals() {
    s_Raised = 0;
    struct sigaction action {};
    action.sa_handler = &CStopSignals::OnSignal;
    sigemptyset(&action.sa_mask);
    // While one handler runs the other signal waits, so both find the defaults back in place.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // With SA_RESTART, an interrupted read or write that can be restarted resumes instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_PreviousInt);
    sigaction(SIGTERM, &action, &m_PreviousTerm);
}

CStopSignals::~CStopSignals() {
    sigaction(SIGINT, &m_PreviousInt, nullptr);
    sigaction(SIGTERM, &m_PreviousTerm, nullptr);
}

#endif
