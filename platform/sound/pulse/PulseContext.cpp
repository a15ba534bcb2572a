#include "platform/sound/pulse/PulseContext.h"

#include "platform/Trace.h"

namespace {

struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
};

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
        pa_context_set_state_callback(self->m_Context, &CPulseContext::OnState, self.get());
        if (pa_context_connect(self->m_Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(self->m_Loop) >= 0) {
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

CPulseContext::~CPulseContext() {
    if (m_Loop)
        pa_threaded_mainloop_stop(m_Loop);
    if (m_Context) {
        pa_context_set_state_callback(m_Context, nullptr, nullptr);
        pa_context_disconnect(m_Context);
        pa_context_unref(m_Context);
    }
    if (m_Loop)
        pa_threaded_mainloop_free(m_Loop);
}

void CPulseContext::OnState(pa_context* context, void* self) {
    auto* me = static_cast<CPulseContext*>(self);
    me->m_State.store(pa_context_get_state(context), std::memory_order_release);
    me->Signal();
}

bool CPulseContext::WaitFor(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_Loop);
    Deadline deadline{m_Loop};
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &when, &OnDeadline, &deadline);
    bool ok = done();
    while (!ok && !deadline.passed && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_Context))) {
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
    if (!done)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
}
