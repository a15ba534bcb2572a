#pragma once
// Makes every wait that includes an event fail, the way the platform's waits really fail: an
// event holds a limited number of waiting threads, and the hog fills them all, so the next
// thread that tries to wait for it gets WAIT_FAILED. For the tests of a worker whose wait fails.
#include "platform/Sync.h"

#include <thread>
#include <vector>

namespace quavix::test {

class EventHog {
public:
    // Returns once the event holds no room for another waiter.
    explicit EventHog(CEvent& event) {
        for (int i = 0; i < kSlots; ++i) {
            m_Threads.emplace_back([this, &event] {
                // A wait refused for want of room (while the probe below holds a slot) tries again.
                while (!m_Stop.IsSet()) {
                    WaitForAny({&m_Stop, &event}, INFINITE);
                }
            });
        }
        while (WaitForAny({&event}, 1) != WAIT_FAILED) {
        }
    }
    ~EventHog() {
        m_Stop.Set();
        for (std::thread& thread : m_Threads) {
            thread.join();
        }
    }
    EventHog(const EventHog&) = delete;
    EventHog& operator=(const EventHog&) = delete;

private:
    static constexpr int kSlots = 8; // the waiters one event holds
    CEvent m_Stop{true, false};
    std::vector<std::thread> m_Threads;
};

} // namespace quavix::test
