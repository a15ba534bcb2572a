#pragma once
// A binary wake-up signal: one thread sleeps on it with or without a deadline, any thread (a
// real-time audio callback included) releases it without a lock or an allocation.
//
// Why not std::binary_semaphore: libstdc++ (GCC 12) implements its timed acquire by polling with
// sleeps of growing length (half the time waited so far, up to 64 ms), so a thread waiting
// 40 ms wakes a dozen times per wait, and a release can be noticed many milliseconds late. On
// Linux this waits on a futex instead, on Windows on the word's address (WaitOnAddress): one
// wake-up per release or deadline. (GCC 12's semaphore on Windows also loses wake-ups.)
// Elsewhere the standard semaphore serves.
#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__linux__) || defined(_WIN32)
#define QUAVIX_WAKE_ON_WORD 1
#else
#include <semaphore>
#endif

class CWakeSignal {
public:
    using Clock = std::chrono::steady_clock;

    // Any thread, including a real-time audio callback: no lock, no allocation. Releases that
    // come while the signal is already released may count as one.
    void Release();
    // The waiting thread: true and the signal consumed when it was released, false otherwise.
    bool TryAcquire();
    // The waiting thread: waits until released (true, consumed) or until the deadline (false).
    bool AcquireUntil(Clock::time_point deadline);
    // The waiting thread: waits until released, without limit.
    void Acquire();

private:
#if defined(QUAVIX_WAKE_ON_WORD)
    std::atomic<std::uint32_t> m_Released{0}; // the word waited on: 1 released, 0 not
#else
    std::counting_semaphore<> m_Semaphore{0};
#endif
};
