#include "platform/Sync.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WorkerThread, RunsItsBodyAndReportsTheEnd) {
    std::atomic<bool> ran{false};
    auto thread = CWorkerThread::Begin([&ran] {
        CWorkerThread::RaiseCurrentPriority(); // a refusal is ignored
        ran = true;
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(thread->Wait(0), WAIT_OBJECT_0);
}

TEST(WorkerThread, StartFailureHookRefusesAndRunsNothing) {
    std::atomic<bool> ran{false};
    CWorkerThread::SetStartFailure(true);
    EXPECT_EQ(CWorkerThread::Begin([&ran] { ran = true; }), nullptr);
    CWorkerThread::SetStartFailure(false);
    EXPECT_FALSE(ran);
    auto thread = CWorkerThread::Begin([&ran] { ran = true; });
    ASSERT_NE(thread, nullptr);
    thread.reset();
    EXPECT_TRUE(ran);
}

TEST(WorkerThread, WaitTimesOutWhileTheThreadRuns) {
    CEvent release(true, false);
    auto thread = CWorkerThread::Begin([&release] { WaitForAny({&release}, INFINITE); });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(thread->Wait(20), WAIT_TIMEOUT);
    release.Set();
    EXPECT_EQ(thread->Wait(INFINITE), WAIT_OBJECT_0);
}

// Destroying the object of a thread that still runs waits for it: nothing the thread uses can
// be freed under it.
TEST(WorkerThread, DestructionWaitsForTheThread) {
    CEvent release(true, false);
    std::atomic<bool> finished{false};
    auto thread = CWorkerThread::Begin([&] {
        WaitForAny({&release}, INFINITE);
        finished = true;
    });
    ASSERT_NE(thread, nullptr);
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.Set();
    });
    thread.reset();
    EXPECT_TRUE(finished);
    releaser.join();
}

// A worker may drop its own object (the last owner) without deadlocking on itself.
TEST(WorkerThread, ThreadMayFreeItsOwnObject) {
    std::unique_ptr<CWorkerThread> self;
    // The thread is left detached and may still be inside Set when the test ends.
    static CEvent go(true, false);
    static CEvent done(true, false);
    self = CWorkerThread::Begin([&] {
        WaitForAny({&go}, INFINITE);
        self.reset();
        done.Set();
    });
    ASSERT_NE(self, nullptr);
    go.Set();
    EXPECT_EQ(WaitForAny({&done}, INFINITE), WAIT_OBJECT_0);
}

} // namespace
