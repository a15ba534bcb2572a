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

struct MSG {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class CMessageQueue : public CWnd {
public:
    // discard is called for every message still queued when the queue is destroyed, so that
    // payloads owned by messages (heap records) can be freed.
    explicit CMessageQueue(std::function<void(const MSG&)> discard = {});
    ~CMessageQueue() override;

    // Any thread; takes the queue's own short lock, never waits for the consumer.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Owner thread: takes the oldest message, waiting up to timeout. False on timeout.
    bool GetMessage(MSG& msg, std::chrono::milliseconds timeout);
    // Owner thread: takes the oldest message without waiting. False when empty.
    bool PeekMessage(MSG& msg);

private:
    std::function<void(const MSG&)> m_Discard;
    std::mutex m_Lock;
    std::condition_variable m_Ready;
    std::deque<MSG> m_Queue;
};
