#include "platform/Sync.h"

#include "platform/WakeSignal.h"
#ifdef _WIN32
#include "platform/win/TimerPeriod.h"
#endif

#include <chrono>
#include <vector>

// A waiting thread's wake-up slot. Slots come from a pool that lives as long as the process and
// are never freed, so a Set that still holds a slot after its waiter has left only causes a
// spurious wake of the slot's next user, never a use of freed memory.
struct CEvent::Waiter {
    CWakeSignal wake;
    // Set by the first Set since the waiter last looked at its events: keeps the wake signal's
    // count from growing while the waiter is busy elsewhere.
    std::atomic<bool> pending{false};
    std::atomic<bool> inUse{false};
};

struct WaitAccess {
    static bool Register(CEvent& event, CEvent::Waiter* waiter) {
        for (auto& slot : event.m_Waiters) {
            CEvent::Waiter* expected = nullptr;
            if (slot.compare_exchange_strong(expected, waiter)) {
                return true;
            }
        }
        return false;
    }
    static void Unregister(CEvent& event, CEvent::Waiter* waiter) {
        for (auto& slot : event.m_Waiters) {
            CEvent::Waiter* expected = waiter;
            if (slot.compare_exchange_strong(expected, nullptr)) {
                return;
            }
        }
    }
    // Manual reset: signalled stays; auto reset: only a successful take counts.
    static bool TryTake(CEvent& event) {
        if (event.m_ManualReset) {
            return event.m_Signalled.load();
        }
        return event.m_Signalled.exchange(false);
    }
};

namespace {

constexpr std::size_t kPoolSize = 64;

CEvent::Waiter* Pool() {
    static CEvent::Waiter pool[kPoolSize];
    return pool;
}

CEvent::Waiter* AcquireWaiter() {
    CEvent::Waiter* pool = Pool();
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        bool expected = false;
        if (pool[i].inUse.compare_exchange_strong(expected, true)) {
            // Wake-ups left by the slot's previous user mean nothing to this one.
            while (pool[i].wake.TryAcquire()) {
            }
            return &pool[i];
        }
    }
    return nullptr;
}

void ReleaseWaiter(CEvent::Waiter* waiter) {
    waiter->inUse.store(false);
}

// Index of the first event, in list order, that is signalled (consuming only that one), or -1.
int TakeFirst(CEvent* const* events, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (WaitAccess::TryTake(*events[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Registers with every event; false (with nothing registered) when an event is full.
bool RegisterAll(CEvent* const* events, std::size_t count, CEvent::Waiter* waiter) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!WaitAccess::Register(*events[i], waiter)) {
            for (std::size_t j = 0; j < i; ++j) {
                WaitAccess::Unregister(*events[j], waiter);
            }
            return false;
        }
    }
    return true;
}

void UnregisterAll(CEvent* const* events, std::size_t count, CEvent::Waiter* waiter) {
    for (std::size_t i = 0; i < count; ++i) {
        WaitAccess::Unregister(*events[i], waiter);
    }
}

std::uint32_t WaitRegistered(CEvent* const* events, std::size_t count, CEvent::Waiter* waiter,
                             std::uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Cleared before looking, so a Set after the look always releases the wake signal.
        waiter->pending.store(false);
        const int index = TakeFirst(events, count);
        if (index >= 0) {
            return WAIT_OBJECT_0 + static_cast<std::uint32_t>(index);
        }
        if (timeoutMs == INFINITE) {
            waiter->wake.Acquire();
        } else if (!waiter->wake.AcquireUntil(deadline) &&
                   std::chrono::steady_clock::now() >= deadline) {
            const int late = TakeFirst(events, count);
            return late >= 0 ? WAIT_OBJECT_0 + static_cast<std::uint32_t>(late) : WAIT_TIMEOUT;
        }
    }
}

} // namespace

CEvent::CEvent(bool manualReset, bool initiallySignalled)
    : m_ManualReset(manualReset), m_Signalled(initiallySignalled) {
    for (auto& slot : m_Waiters) {
        slot.store(nullptr, std::memory_order_relaxed);
    }
}

CEvent::~CEvent() = default;

// Sequentially consistent on purpose: the store of the flag here and the waiter's clearing of
// pending followed by its look at the flag must not both miss each other.
void CEvent::Set() {
    m_Signalled.store(true);
    for (auto& slot : m_Waiters) {
        Waiter* waiter = slot.load();
        if (waiter != nullptr && !waiter->pending.exchange(true)) {
            waiter->wake.Release();
        }
    }
}

void CEvent::Reset() {
    m_Signalled.store(false);
}

bool CEvent::IsSet() const {
    return m_Signalled.load();
}

std::uint32_t WaitForAny(CEvent* const* events, std::size_t count, std::uint32_t timeoutMs) {
    if (events == nullptr || count == 0) {
        return WAIT_FAILED;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i] == nullptr) {
            return WAIT_FAILED;
        }
    }
    const int ready = TakeFirst(events, count);
    if (ready >= 0) {
        return WAIT_OBJECT_0 + static_cast<std::uint32_t>(ready);
    }
    if (timeoutMs == 0) {
        return WAIT_TIMEOUT;
    }
    CEvent::Waiter* waiter = AcquireWaiter();
    if (waiter == nullptr) {
        return WAIT_FAILED;
    }
    if (!RegisterAll(events, count, waiter)) {
        ReleaseWaiter(waiter);
        return WAIT_FAILED;
    }
    const std::uint32_t result = WaitRegistered(events, count, waiter, timeoutMs);
    UnregisterAll(events, count, waiter);
    ReleaseWaiter(waiter);
    return result;
}

std::uint32_t WaitForAny(std::initializer_list<CEvent*> events, std::uint32_t timeoutMs) {
    return WaitForAny(events.begin(), events.size(), timeoutMs);
}

std::uint32_t timeGetTime() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

#ifdef _WIN32
void timeBeginPeriod(std::uint32_t ms) {
    winsys::BeginTimerPeriod(ms);
}
void timeEndPeriod(std::uint32_t ms) {
    winsys::EndTimerPeriod(ms);
}
#else
// The system timer here already has the resolution the devices ask for.
void timeBeginPeriod(std::uint32_t) {}
void timeEndPeriod(std::uint32_t) {}
#endif
