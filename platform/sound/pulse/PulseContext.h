#pragma once
// One connection to a PulseAudio server: a threaded main loop and its context. Shared by the
// sound system, its devices and their streams, so a stream keeps its connection alive.
//
// libpulse runs every callback on the main loop's own thread with the loop lock held. The
// callers here take the loop lock (CPulseLoopLock) around every libpulse call and wait for
// answers with a deadline, so no call waits without bound for a server that hangs or dies.
#include "platform/Result.h"

#include "platform/sound/pulse/PulseApi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CPulseContext {
public:
    static constexpr std::uint32_t kConnectTimeoutMs = 1500;
    static constexpr std::uint32_t kCallTimeoutMs = 3000;

    // Connects to the server that the environment names, without starting one, loading libpulse
    // first. Null, with DSERR_NODRIVER in *hr, when the library is missing or no server answers
    // within timeoutMs. UI thread.
    static std::shared_ptr<CPulseContext> Connect(std::uint32_t timeoutMs, HRESULT* hr);
    // Ends the connection. Not on the main loop thread and not with the loop lock held.
    ~CPulseContext();
    CPulseContext(const CPulseContext&) = delete;
    CPulseContext& operator=(const CPulseContext&) = delete;

    // Any thread, no lock: the connection is up (false for good once the server went away).
    bool Ready() const { return m_State.load(std::memory_order_acquire) == PA_CONTEXT_READY; }
    pa_context* Context() const { return m_Context; }
    pa_threaded_mainloop* Loop() const { return m_Loop; }

    // Loop lock held, not on the main loop thread. Waits until done() holds, the connection
    // fails or timeoutMs pass; returns done(). Callbacks that change what done() reads must
    // call Signal().
    bool WaitFor(const std::function<bool()>& done, std::uint32_t timeoutMs);
    // Loop lock held, not on the main loop thread. Waits for op to finish (its callback must
    // call Signal()) and releases it; false for a null op, a failed connection or a timeout.
    bool WaitOperation(pa_operation* op, std::uint32_t timeoutMs);
    // Main loop thread (in a callback): wakes WaitFor.
    void Signal() { pa_threaded_mainloop_signal(m_Loop, 0); }

    // Loop lock held, not on the main loop thread. Has onChange called on the main loop thread
    // (loop lock held) for every source added or removed, every change of the server's defaults,
    // and once when the connection fails; null stops the calls (none runs once this returns,
    // since they run under the loop lock). False when the server did not take the subscription.
    bool WatchSources(std::function<void()> onChange);

private:
    CPulseContext() = default;
    static void OnState(pa_context* context, void* self);
    static void OnSubscription(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index,
                               void* self);
    static void OnSubscribed(pa_context* context, int success, void* self);
    void NotifySourcesChanged();

    pa_threaded_mainloop* m_Loop = nullptr;
    pa_context* m_Context = nullptr;
    std::atomic<int> m_State{PA_CONTEXT_UNCONNECTED};
    // Both under the loop lock: written by WatchSources, read by the main loop's callbacks.
    std::function<void()> m_OnSourcesChanged;
    bool m_Subscribed = false;
};

// Holds the loop lock of a context for a scope. Not on the main loop thread.
class CPulseLoopLock {
public:
    explicit CPulseLoopLock(const CPulseContext& context) : m_Loop(context.Loop()) {
        pa_threaded_mainloop_lock(m_Loop);
    }
    ~CPulseLoopLock() { pa_threaded_mainloop_unlock(m_Loop); }
    CPulseLoopLock(const CPulseLoopLock&) = delete;
    CPulseLoopLock& operator=(const CPulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_Loop;
};
