/*
 * Runs one PulseAudio connection and turns libpulse's asynchronous answers into bounded waits.
 * Connect starts the main loop thread and waits until the context is ready. Callbacks on that
 * thread record what changed and call Signal; WaitFor, on the calling thread, wakes and tests its
 * condition again. WaitOperation builds on this for single requests, and the source watcher uses
 * the same thread to pass on news. The loop lock guards what both threads share, except the
 * connection state, which is atomic.
 */
#include "platform/sound/pulse/PulseContext.h"

#include "platform/Trace.h"

namespace {

// Lives on WaitFor's stack, so the timer that points to it must be freed before WaitFor returns.
struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
};

// Runs with the loop lock held, so a plain bool is enough. Without the signal WaitFor would sleep
// on after the time is up.
void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->loop, 0);
}

} // namespace

std::shared_ptr<CPulseContext> CPulseContext::Connect(std::uint32_t timeoutMs, HRESULT* hr) {
    // Without the library there is no server to talk to either: callers fall back alike.
    if (!LoadPulseApi()) {
        if (hr)
            *hr = DSERR_NODRIVER;
        return nullptr;
    }
    std::shared_ptr<CPulseContext> self(new CPulseContext());
    self->m_Loop = pa_threaded_mainloop_new();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quavix");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quavix");
    self->m_Context = self->m_Loop ? pa_context_new_with_proplist(pa_threaded_mainloop_get_api(self->m_Loop),
                                                                  "Quavix", props)
                                   : nullptr;
    pa_proplist_free(props);
    bool ready = false;
    if (self->m_Context) {
        // The raw pointer stays valid because the destructor stops the loop and clears this
        // callback before the object goes.
        pa_context_set_state_callback(self->m_Context, &CPulseContext::OnState, self.get());
        // No lock is needed up to here: the loop's thread does not run before
        // pa_threaded_mainloop_start.
        if (pa_context_connect(self->m_Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(self->m_Loop) >= 0) {
            // This scope must end before a failed Connect drops self, because the destructor may
            // not run with the loop lock held.
            CPulseLoopLock lock(*self);
            ready = self->WaitFor([&] { return self->Ready(); }, timeoutMs);
        }
    }
    if (!ready) {
        QTRACE("pulse", "PulseAudio: no server answered (%s)\n",
               self->m_Context ? pa_strerror(pa_context_errno(self->m_Context)) : "no main loop");
        if (hr)
            *hr = DSERR_NODRIVER;
        return nullptr;
    }
    if (hr)
        *hr = S_OK;
    return self;
}

// The loop is stopped first: once its thread has ended, no callback can run and the context can be
// taken down without the lock. The loop is freed last because the context uses its API.
CPulseContext::~CPulseContext() {
    if (m_Loop)
        pa_threaded_mainloop_stop(m_Loop);
    if (m_Context) {
        pa_context_set_state_callback(m_Context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_Context, nullptr, nullptr);
        pa_context_disconnect(m_Context);
        pa_context_unref(m_Context);
    }
    if (m_Loop)
        pa_threaded_mainloop_free(m_Loop);
}

void CPulseContext::OnState(pa_context* context, void* self) {
    auto* me = static_cast<CPulseContext*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // Stored before Signal, and with release order so that Ready can read it without the loop
    // lock.
    me->m_State.store(state, std::memory_order_release);
    // A server that went away took its sources with it.
    if (!PA_CONTEXT_IS_GOOD(state))
        me->NotifySourcesChanged();
    me->Signal();
}

void CPulseContext::NotifySourcesChanged() {
    if (m_OnSourcesChanged)
        m_OnSourcesChanged();
}

void CPulseContext::OnSubscription(pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
    // An event packs the kind of object and what happened to it into one value; the masks separate
    // them.
    const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // This thread also carries the streams' audio callbacks: the news is only handed on, and it
    // comes rarely. A source changes whenever a stream starts or its volume moves: only
    // arrivals and departures matter here. The server's own changes include another default.
    const bool sourceCameOrWent = facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE;
    if (sourceCameOrWent || facility == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<CPulseContext*>(self)->NotifySourcesChanged();
}

void CPulseContext::OnSubscribed(pa_context*, int, void* self) {
    static_cast<CPulseContext*>(self)->Signal();
}

// The server is asked once per connection. Later calls swap the function, and a null one leaves
// the subscription in place with nothing to call. After a failed request m_Subscribed stays false,
// so the next call asks again.
bool CPulseContext::WatchSources(std::function<void()> onChange) {
    m_OnSourcesChanged = std::move(onChange);
    if (!m_OnSourcesChanged || m_Subscribed)
        return m_Subscribed;
    pa_context_set_subscribe_callback(m_Context, &CPulseContext::OnSubscription, this);
    const auto mask =
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    m_Subscribed = WaitOperation(pa_context_subscribe(m_Context, mask, &CPulseContext::OnSubscribed, this),
                                 kCallTimeoutMs);
    return m_Subscribed;
}

bool CPulseContext::WaitFor(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_Loop);
    Deadline deadline{m_Loop};
    struct timeval when;
    // The cast widens before the multiplication: 1500 ms become 1500000 microseconds, and long
    // timeouts do not overflow 32 bits.
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &when, &OnDeadline, &deadline);
    // Tested before the first wait, since the condition may hold already and no further signal
    // would come.
    bool ok = done();
    while (!ok && !deadline.passed && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_Context))) {
        // Releases the loop lock while it sleeps, which lets the callbacks run. Any signal ends
        // the sleep, not just the awaited one, hence the loop.
        pa_threaded_mainloop_wait(m_Loop);
        ok = done();
    }
    api->time_free(timer);
    return ok;
}

bool CPulseContext::WaitOperation(pa_operation* op, std::uint32_t timeoutMs) {
    if (op == nullptr)
        return false;
    const bool done = WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    // After a timeout or a lost connection the callback must not run any more: its userdata may be
    // on the caller's stack.
    if (!done)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
}
