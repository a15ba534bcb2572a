#pragma once
// Events, timed waits for any of several events, and the recursive device mutex.
//
// CEvent::Set is lock-free and allocation-free, so a backend's real-time audio callback may
// signal an event; the waiting side may block.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>

class CEvent {
public:
    // manualReset: stays signalled until Reset; otherwise one successful wait consumes it.
    explicit CEvent(bool manualReset = false, bool initiallySignalled = false);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Any thread, including a real-time audio callback: no lock, no allocation.
    void Set();
    // Any thread.
    void Reset();
    // Any thread: the signalled state without consuming it.
    bool IsSet() const;

    struct Waiter; // internal: a waiting thread's wake-up slot

private:
    friend struct WaitAccess;
    static constexpr int kMaxWaiters = 8;
    const bool m_ManualReset;
    std::atomic<bool> m_Signalled;
    std::atomic<Waiter*> m_Waiters[kMaxWaiters];
};

// Outcome of a wait: the index of the signalled event, or one of these. The values are the
// Windows ones; a source file that also needs <windows.h> includes it after this header.
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

// Waits until one of the events is signalled or timeoutMs pass (INFINITE: no limit). When
// several are signalled the first in list order wins, and only that one is consumed (an
// auto-reset event). Returns WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or WAIT_FAILED (an empty list,
// a null event, more waiters on one event than it can hold, or more threads waiting at once than
// the process-wide pool of 64 wake-up slots holds). Any thread. No event may be destroyed while a
// thread waits for it.
std::uint32_t WaitForAny(std::initializer_list<CEvent*> events, std::uint32_t timeoutMs);
std::uint32_t WaitForAny(CEvent* const* events, std::size_t count, std::uint32_t timeoutMs);

// The device mutex: recursive for its owning thread.
class CMutex {
public:
    void Lock() { m_Mutex.lock(); }
    bool TryLock() { return m_Mutex.try_lock(); }
    void Unlock() { m_Mutex.unlock(); }
    // for std::lock_guard / std::unique_lock
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_Mutex;
};

// Holds a CMutex for a scope; Unlock releases it early (and the destructor then does nothing).
class CSingleLock {
public:
    explicit CSingleLock(CMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    void Unlock() {
        if (m_Locked) {
            m_Locked = false;
            m_Mutex.Unlock();
        }
    }

private:
    CMutex& m_Mutex;
    bool m_Locked = true;
};

// Milliseconds of a monotonic system timer, in 32 bits: wraps after 49.7 days. Any thread.
std::uint32_t timeGetTime();
// Timer resolution requests: on Windows they ask the system timer for that resolution (winmm);
// a no-op where the platform has no such setting. Any thread.
void timeBeginPeriod(std::uint32_t ms);
void timeEndPeriod(std::uint32_t ms);
