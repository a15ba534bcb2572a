#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace {

TEST(Event, ResetModes) {
    struct Case {
        bool manual;
        bool initially;
        std::uint32_t first;
        std::uint32_t second;
        bool setAfter;
    };
    const Case cases[] = {
        {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT, false}, // auto, clear
        {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT, false}, // auto: one wait consumes it
        {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT, false},  // manual, clear
        {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0, true},  // manual: stays until Reset
    };
    for (const auto& c : cases) {
        CEvent event(c.manual, c.initially);
        EXPECT_EQ(event.IsSet(), c.initially);
        EXPECT_EQ(WaitForAny({&event}, 0), c.first) << c.manual << c.initially;
        EXPECT_EQ(WaitForAny({&event}, 0), c.second) << c.manual << c.initially;
        EXPECT_EQ(event.IsSet(), c.setAfter);
        event.Reset();
        EXPECT_FALSE(event.IsSet());
        event.Set();
        event.Set(); // sets do not count up: an auto-reset event wakes one wait
        EXPECT_EQ(WaitForAny({&event}, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForAny({&event}, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
}

TEST(Event, FirstSignalledInListOrderWinsAndOnlyItIsConsumed) {
    CEvent clear(true, false);
    CEvent kill(true, false);
    CEvent notify1(false, false);
    CEvent notify2(false, false);
    notify1.Set();
    notify2.Set();
    EXPECT_EQ(WaitForAny({&clear, &notify1, &notify2}, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(notify1.IsSet());
    EXPECT_TRUE(notify2.IsSet());
    EXPECT_EQ(WaitForAny({&clear, &notify1, &notify2}, 0), WAIT_OBJECT_0 + 2);
    // A set manual-reset kill event first in the list wins over a pending notification, each time.
    kill.Set();
    notify1.Set();
    EXPECT_EQ(WaitForAny({&kill, &notify1}, 10), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForAny({&kill, &notify1}, 10), WAIT_OBJECT_0);
    EXPECT_TRUE(notify1.IsSet());
}

TEST(Event, TimesOutWhenNothingIsSet) {
    CEvent a(false, false);
    CEvent b(true, false);
    EXPECT_EQ(WaitForAny({&a, &b}, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForAny({&a, &b}, 20), WAIT_TIMEOUT);
    // A later wait still works: the timed-out one left nothing registered behind.
    a.Set();
    EXPECT_EQ(WaitForAny({&b, &a}, 20), WAIT_OBJECT_0 + 1);
}

#if defined(__linux__)
// A timed wait must sleep until its event or its deadline. A wait that polls (as the standard
// library's timed semaphore does here, with sleeps of growing length) wakes a dozen times per
// wait: a capture thread waiting at every block would cost a dozen wake-ups per block.
TEST(Event, TimedWaitSleepsThroughWithoutWakingInBetween) {
    CEvent never(false, false);
    rusage before{};
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &before), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForAny({&never}, 300), WAIT_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &after), 0);
    EXPECT_GE(waited, std::chrono::milliseconds(300)) << "the wait ended before its deadline";
    EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 3) << "the waiting thread woke up while nothing happened";
}
#endif

TEST(Event, SetFromAnotherThreadEndsATimedWait) {
    CEvent kill(true, false);
    CEvent notify(false, false);
    std::thread setter([&notify] { notify.Set(); });
    EXPECT_EQ(WaitForAny({&kill, &notify}, 60000), WAIT_OBJECT_0 + 1);
    setter.join();
    EXPECT_FALSE(notify.IsSet());
}

TEST(Event, BadListsFail) {
    CEvent a;
    EXPECT_EQ(WaitForAny({}, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForAny({&a, nullptr}, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForAny(nullptr, 1, 0), WAIT_FAILED);
}

TEST(Event, SetFromAnotherThreadWakesAnEndlessWait) {
    CEvent kill(true, false);
    CEvent notify(false, false);
    std::thread setter([&notify] { notify.Set(); });
    EXPECT_EQ(WaitForAny({&kill, &notify}, INFINITE), WAIT_OBJECT_0 + 1);
    setter.join();
    EXPECT_FALSE(notify.IsSet());
}

TEST(Event, ManualSetWakesEveryWaiter) {
    CEvent go(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (WaitForAny({&go}, INFINITE) == WAIT_OBJECT_0) {
                ++woken;
            }
        });
    }
    go.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken, 4);
}

// One event holds a fixed number of waiters; one more is refused rather than silently lost.
TEST(Event, TooManyWaitersOnOneEventFail) {
    CEvent go(true, false);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; ++i) {
        waiters.emplace_back([&go] {
            // The probing wait below holds a place for a moment; retry until this one has its own.
            std::uint32_t result = WAIT_FAILED;
            while (result == WAIT_FAILED) {
                result = WaitForAny({&go}, INFINITE);
            }
            EXPECT_EQ(result, WAIT_OBJECT_0);
        });
    }
    while (WaitForAny({&go}, 1) != WAIT_FAILED) { // until all eight have registered
    }
    go.Set();
    for (auto& t : waiters) {
        t.join();
    }
}

// Two threads hand a token back and forth through two auto-reset events, waiting without
// limit: a single lost wake-up hangs the test.
TEST(EventStress, PingPongLosesNoWakeUp) {
    CEvent ping(false, false);
    CEvent pong(false, false);
    constexpr int kRounds = 3000;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(WaitForAny({&ping}, INFINITE), WAIT_OBJECT_0);
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        ASSERT_EQ(WaitForAny({&pong}, INFINITE), WAIT_OBJECT_0);
    }
    other.join();
}

// The capture thread's pattern: a producer floods the notification event while the waiter
// takes wake-ups, then sets the kill event; the waiter must see the kill event, however the
// sets fell.
TEST(EventStress, KillIsSeenAfterAFloodOfNotifications) {
    CEvent kill(true, false);
    CEvent notify(false, false);
    std::atomic<int> wakes{0};
    std::thread producer([&] {
        while (wakes.load() < 500) {
            notify.Set();
        }
        kill.Set();
    });
    for (;;) {
        const auto result = WaitForAny({&kill, &notify}, 30);
        if (result == WAIT_OBJECT_0) {
            break;
        }
        ASSERT_TRUE(result == WAIT_OBJECT_0 + 1 || result == WAIT_TIMEOUT);
        if (result == WAIT_OBJECT_0 + 1) {
            ++wakes;
        }
    }
    producer.join();
    EXPECT_GE(wakes.load(), 500);
}

TEST(Mutex, RecursiveForItsOwnerAndExclusiveForOthers) {
    CMutex mutex;
    CSingleLock outer(mutex);
    {
        CSingleLock inner(mutex); // the owner may take it again
    }
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = mutex.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
    outer.Unlock();
    outer.Unlock(); // a second early unlock does nothing
    std::thread([&] {
        otherGotIt = mutex.TryLock();
        if (otherGotIt) {
            mutex.Unlock();
        }
    }).join();
    EXPECT_TRUE(otherGotIt);
}

} // namespace
