/*
 * Decides the outcome of a simulated call by counting it and then working through its entry in the
 * failure table.
 */
#include "platform/sound/simulated/SimulatedState.h"

#include <new>

HRESULT SimulatedState::Enter(const char* call) {
    std::lock_guard<std::mutex> guard(m_Lock);
    ++m_Calls[call];
    m_CallsChanged.notify_all();
    const auto found = m_Failures.find(call);
    if (found == m_Failures.end()) {
        return S_OK;
    }
    Failure& failure = found->second;
    if (failure.skip > 0) {
        --failure.skip;
        return S_OK;
    }
    // A used-up entry stays at zero and lets calls through; a negative count is never lowered.
    if (failure.remaining == 0) {
        return S_OK;
    }
    if (failure.remaining > 0) {
        --failure.remaining;
    }
    if (failure.outOfMemory) {
        throw std::bad_alloc(); // what a failed allocation of a large ring would throw
    }
    return failure.result;
}
