#pragma once
// The worker-thread object of a device: started at once, joined with a timeout, and never
// freed while its thread still runs.
#include <cstdint>
#include <functional>
#include <memory>

class CWorkerThread {
public:
    // Starts a thread running body. Returns null when no thread could be started (the
    // StartFailure hook of tests can force that). UI thread.
    static std::unique_ptr<CWorkerThread> Begin(std::function<void()> body);
    // UI thread: joins, waiting without limit for a thread that has not ended, so that the thread
    // never outlives this object (nor the device it works for). Run on the worker itself (it
    // dropped its own object), it detaches instead of waiting for itself.
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Waits up to timeoutMs (INFINITE: no limit) for the thread to end: WAIT_OBJECT_0 or
    // WAIT_TIMEOUT. Any thread but the worker itself.
    std::uint32_t Wait(std::uint32_t timeoutMs);

    // Raises the calling thread to above-normal priority where the system allows it; a refusal
    // is ignored. Any thread.
    static void RaiseCurrentPriority();

    // Test hook: while set, Begin fails. Any thread.
    static void SetStartFailure(bool fail);

private:
    struct State;
    explicit CWorkerThread(std::shared_ptr<State> state);
    std::shared_ptr<State> m_State;
};
