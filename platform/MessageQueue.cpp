/*
 * Posts append under m_Lock and signal m_Ready, and the owner takes from the front, so messages
 * leave in posting order. While a WakeHold lives, a post only notes in m_HeldWake that a wake-up
 * is due, and the end of the last hold delivers it. Posters and holds must be gone before the
 * queue is.
 */
#include "platform/MessageQueue.h"

#include <new>

CMessageQueue::CMessageQueue(std::function<void(const QueuedMessage&)> discard) : m_Discard(std::move(discard)) {}

CMessageQueue::~CMessageQueue() {
    // No poster may run any more; what was never taken still owns its payload.
    if (m_Discard) {
        for (const QueuedMessage& msg : m_Queue) {
            m_Discard(msg);
        }
    }
}

bool CMessageQueue::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Queue.push_back(QueuedMessage{message, wParam, lParam});
        if (m_Holds > 0) {
            m_HeldWake = true;
            return true;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_Ready.notify_one();
    return true;
}

CMessageQueue::WakeHold::WakeHold(CMessageQueue& queue) : m_Queue(queue) {
    std::lock_guard<std::mutex> guard(m_Queue.m_Lock);
    ++m_Queue.m_Holds;
}

CMessageQueue::WakeHold::~WakeHold() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_Queue.m_Lock);
        if (--m_Queue.m_Holds == 0) {
            wake = m_Queue.m_HeldWake;
            m_Queue.m_HeldWake = false;
        }
    }
    // One wake-up is enough for a burst: after three held posts, the owner's second and third
    // GetMessage find the queue non-empty and do not sleep.
    if (wake) {
        m_Queue.m_Ready.notify_one();
    }
}

bool CMessageQueue::GetMessage(QueuedMessage& msg, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Lock);
    // The predicate also keeps a spurious wake-up from ending the wait early.
    if (!m_Ready.wait_for(lock, timeout, [this] { return !m_Queue.empty(); })) {
        return false;
    }
    msg = m_Queue.front();
    m_Queue.pop_front();
    return true;
}

bool CMessageQueue::PeekMessage(QueuedMessage& msg) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Queue.empty()) {
        return false;
    }
    msg = m_Queue.front();
    m_Queue.pop_front();
    return true;
}
