#include "platform/WakeSignal.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, the clock steady_clock reads, so
// a wait woken early for nothing goes back to sleep until the same deadline.
long FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* deadline) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                   expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeOne(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr,
            nullptr, 0);
}

timespec ToTimespec(CWakeSignal::Clock::time_point when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

} // namespace

void CWakeSignal::Release() {
    if (m_Released.exchange(1, std::memory_order_release) == 0)
        FutexWakeOne(&m_Released);
}

bool CWakeSignal::TryAcquire() {
    return m_Released.exchange(0, std::memory_order_acquire) == 1;
}

bool CWakeSignal::AcquireUntil(Clock::time_point deadline) {
    const timespec until = ToTimespec(deadline);
    for (;;) {
        if (TryAcquire())
            return true;
        if (FutexWait(&m_Released, 0, &until) != 0 && errno == ETIMEDOUT)
            return TryAcquire();
    }
}

void CWakeSignal::Acquire() {
    while (!TryAcquire())
        FutexWait(&m_Released, 0, nullptr);
}

#elif defined(_WIN32)

#include <windows.h>

#include <synchapi.h>

namespace {

// Whole milliseconds until the deadline, rounded up so that a wait never ends before it.
DWORD MillisecondsUntil(CWakeSignal::Clock::time_point deadline) {
    const auto left = deadline - CWakeSignal::Clock::now();
    if (left <= CWakeSignal::Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Sleeps while the word still holds 0; returns at a wake, a spurious wake, or the timeout.
void WaitWhileZero(std::atomic<std::uint32_t>* word, DWORD ms) {
    std::uint32_t zero = 0;
    WaitOnAddress(reinterpret_cast<volatile VOID*>(word), &zero, sizeof zero, ms);
}

} // namespace

void CWakeSignal::Release() {
    if (m_Released.exchange(1, std::memory_order_release) == 0)
        WakeByAddressSingle(reinterpret_cast<PVOID>(&m_Released));
}

bool CWakeSignal::TryAcquire() {
    return m_Released.exchange(0, std::memory_order_acquire) == 1;
}

bool CWakeSignal::AcquireUntil(Clock::time_point deadline) {
    for (;;) {
        if (TryAcquire())
            return true;
        const DWORD ms = MillisecondsUntil(deadline);
        if (ms == 0)
            return TryAcquire();
        WaitWhileZero(&m_Released, ms);
    }
}

void CWakeSignal::Acquire() {
    while (!TryAcquire())
        WaitWhileZero(&m_Released, INFINITE);
}

#else

// Releases are counted here: a surplus only wakes the waiter once more for nothing.
void CWakeSignal::Release() {
    m_Semaphore.release();
}

bool CWakeSignal::TryAcquire() {
    return m_Semaphore.try_acquire();
}

bool CWakeSignal::AcquireUntil(Clock::time_point deadline) {
    return m_Semaphore.try_acquire_until(deadline);
}

void CWakeSignal::Acquire() {
    m_Semaphore.acquire();
}

#endif
