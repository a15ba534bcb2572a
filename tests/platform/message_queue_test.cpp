#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(MessageQueue, EmptyQueueGivesNothing) {
    CMessageQueue queue;
    QueuedMessage msg;
    EXPECT_FALSE(queue.PeekMessage(msg));
    EXPECT_FALSE(queue.GetMessage(msg, 0ms));
    EXPECT_FALSE(queue.GetMessage(msg, 5ms));
}

// Each poster's messages arrive in its posting order, none lost, while the owner drains the
// queue concurrently.
TEST(MessageQueue, KeepsPostingOrderPerThread) {
    CMessageQueue queue;
    constexpr int kPosters = 3;
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) {
                ASSERT_TRUE(queue.PostMessage(WM_USER + static_cast<UINT>(p), static_cast<WPARAM>(i), p));
            }
        });
    }
    std::vector<int> next(kPosters, 0);
    QueuedMessage msg;
    for (int received = 0; received < kPosters * kEach; ++received) {
        ASSERT_TRUE(queue.GetMessage(msg, 10s));
        const auto poster = static_cast<int>(msg.message - WM_USER);
        ASSERT_GE(poster, 0);
        ASSERT_LT(poster, kPosters);
        EXPECT_EQ(msg.lParam, poster);
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(next[static_cast<std::size_t>(poster)]++));
    }
    for (auto& t : posters) {
        t.join();
    }
    EXPECT_FALSE(queue.PeekMessage(msg));
}

// A wake hold delays only the owner's wake-up: the posts join the queue at once and in order,
// and an owner that waits is woken when the last of several (nested or overlapping) holds ends.
TEST(MessageQueue, WakeHoldsDelayNoPostAndLoseNoWakeUp) {
    CMessageQueue queue;
    QueuedMessage msg;
    {
        const CMessageQueue::WakeHold hold(queue);
        ASSERT_TRUE(queue.PostMessage(WM_USER, 1, 0));
        ASSERT_TRUE(queue.PeekMessage(msg));
        EXPECT_EQ(msg.wParam, 1u);
    }
    constexpr int kBursts = 200;
    constexpr int kEach = 5;
    std::thread poster([&queue] {
        for (int burst = 0; burst < kBursts; ++burst) {
            const CMessageQueue::WakeHold outer(queue);
            for (int i = 0; i < kEach; ++i) {
                const CMessageQueue::WakeHold inner(queue);
                queue.PostMessage(WM_USER, static_cast<WPARAM>(burst * kEach + i), 0);
            }
        }
    });
    std::thread other([&queue] {
        for (int burst = 0; burst < kBursts; ++burst) {
            const CMessageQueue::WakeHold overlapping(queue);
        }
    });
    for (int expected = 0; expected < kBursts * kEach; ++expected) {
        ASSERT_TRUE(queue.GetMessage(msg, 10s)) << "a wake-up was lost after message " << expected;
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(expected));
    }
    poster.join();
    other.join();
    EXPECT_FALSE(queue.PeekMessage(msg));
}

// A message that was never taken still owns its heap payload: the queue hands it to the
// discard callback when it goes.
TEST(MessageQueue, DiscardsUndeliveredPayloads) {
    std::vector<int> discarded;
    {
        CMessageQueue queue([&discarded](const QueuedMessage& msg) {
            auto* payload = reinterpret_cast<int*>(msg.lParam);
            discarded.push_back(*payload);
            delete payload;
        });
        for (int i = 1; i <= 3; ++i) {
            queue.PostMessage(WM_USER + 101, 0, reinterpret_cast<LPARAM>(new int(i)));
        }
        QueuedMessage msg;
        ASSERT_TRUE(queue.PeekMessage(msg));
        auto* taken = reinterpret_cast<int*>(msg.lParam);
        EXPECT_EQ(*taken, 1);
        delete taken;
    }
    EXPECT_EQ(discarded, (std::vector<int>{2, 3}));
}

// Undelivered messages without a discard callback are dropped as they are: the destructor must
// not call the empty callback (that would end the program) nor say anything.
TEST(MessageQueueDeathTest, WithoutDiscardCallbackDestructionIsQuiet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                CMessageQueue queue;
                queue.PostMessage(WM_USER + 100, '5', 0);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
