#pragma once
// A CWnd for programs without a window system: posts go into a queue that the owning thread
// drains with GetMessage.
#include "platform/Message.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#if defined(_WIN32)
#undef GetMessage
#undef PeekMessage
#endif

struct QueuedMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class CMessageQueue : public CWnd {
public:
    // discard is called for every message still queued when the queue is destroyed, so that
    // payloads owned by messages (heap records) can be freed.
    explicit CMessageQueue(std::function<void(const QueuedMessage&)> discard = {});
    ~CMessageQueue() override;

    // Any thread; takes the queue's own short lock, never waits for the consumer.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Owner thread: takes the oldest message, waiting up to timeout. False on timeout.
    bool GetMessage(QueuedMessage& msg, std::chrono::milliseconds timeout);
    // Owner thread: takes the oldest message without waiting. False when empty.
    bool PeekMessage(QueuedMessage& msg);

    // Holds the owner's wake-ups while a poster sends a burst: posts still join the queue at
    // once and in order, but the owner is woken once, when the last hold ends, instead of at
    // every post (a capture hand-over posts a dozen messages within a fraction of a
    // millisecond). Any thread, the queue's lock; holds nest and may overlap between threads.
    class WakeHold {
    public:
        explicit WakeHold(CMessageQueue& queue);
        ~WakeHold();
        WakeHold(const WakeHold&) = delete;
        WakeHold& operator=(const WakeHold&) = delete;

    private:
        CMessageQueue& m_Queue;
    };

private:
    std::function<void(const QueuedMessage&)> m_Discard;
    std::mutex m_Lock;
    std::condition_variable m_Ready;
    std::deque<QueuedMessage> m_Queue;
    int m_Holds = 0;           // under m_Lock
    bool m_HeldWake = false;   // under m_Lock: a post came while held
};
