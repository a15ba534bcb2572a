#include "platform/Thread.h"

#include "platform/Sync.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif
#endif

struct CWorkerThread::State {
    std::thread thread;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

namespace {
std::atomic<bool> g_StartFailure{false};
}

CWorkerThread::CWorkerThread(std::shared_ptr<State> state) : m_State(std::move(state)) {}

std::unique_ptr<CWorkerThread> CWorkerThread::Begin(std::function<void()> body) {
    if (g_StartFailure.load() || !body) {
        return nullptr;
    }
    // The object exists before the thread does: were it made afterwards and its allocation
    // failed, the last owner of the state would be the running thread itself, whose std::thread
    // would then be destroyed joinable (std::terminate).
    auto state = std::make_shared<State>();
    std::unique_ptr<CWorkerThread> worker(new CWorkerThread(state));
    try {
        state->thread = std::thread([state, body = std::move(body)] {
            body();
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->done = true;
            }
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return worker;
}

CWorkerThread::~CWorkerThread() {
    if (!m_State->thread.joinable()) {
        return;
    }
    // A thread that frees its own object cannot join itself; its state stays alive through the
    // reference the thread holds.
    if (m_State->thread.get_id() == std::this_thread::get_id()) {
        m_State->thread.detach();
    } else {
        m_State->thread.join();
    }
}

std::uint32_t CWorkerThread::Wait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_State->lock);
    const auto ended = [this] { return m_State->done; };
    if (timeoutMs == INFINITE) {
        m_State->ended.wait(lock, ended);
        return WAIT_OBJECT_0;
    }
    return m_State->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended) ? WAIT_OBJECT_0
                                                                                      : WAIT_TIMEOUT;
}

void CWorkerThread::RaiseCurrentPriority() {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
#elif defined(__linux__)
    // Under the normal policy a thread's own nice value is its priority; lowering it needs a
    // privilege that is often missing, and then the thread just keeps its priority.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) {
        static_cast<void>(setpriority(PRIO_PROCESS, tid, nice - 1));
    }
#else
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
        param.sched_priority < sched_get_priority_max(policy)) {
        param.sched_priority += 1;
        static_cast<void>(pthread_setschedparam(pthread_self(), policy, &param));
    }
#endif
}

void CWorkerThread::SetStartFailure(bool fail) {
    g_StartFailure.store(fail);
}
