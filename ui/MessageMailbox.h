#pragma once
// The dialog's posted messages on their way from the capture thread to the user-interface
// thread, oldest first. A post wakes the UI thread only when the UI thread would not look again
// by itself: after it found the mailbox empty. While it promises to look again (a wake-up is on
// its way, or it took messages and comes back at the end of the display frame), posts only
// queue. So a capture that reports every few milliseconds wakes the UI thread about once per
// display frame, in one piece for everything that came, and a report after a quiet spell
// arrives at once.
//
// A WM_DTMF_MAGNITUDES record or a WM_DTMF_PRESS press carried in lParam belongs to the mailbox
// until taken, then to the taker; the mailbox frees those it still holds when it goes.
//
// Threads: Post on any thread; Take and the destructor on the UI thread (the destructor once
// no thread posts any more). Both take the mailbox's own lock, held for a few instructions.
#include "platform/MessageQueue.h"

#include <functional>
#include <mutex>
#include <vector>

class CMessageMailbox {
public:
    // Called on the posting thread, outside the lock, when the UI thread must be woken: it
    // should then Take (now, or at the end of a display frame that is open).
    using Wake = std::function<void()>;

    // UI thread.
    explicit CMessageMailbox(Wake wake);
    // UI thread, once no thread posts: frees the records of messages never taken.
    ~CMessageMailbox();
    CMessageMailbox(const CMessageMailbox&) = delete;
    CMessageMailbox& operator=(const CMessageMailbox&) = delete;

    // Any thread, mailbox lock: queues the message and wakes the UI thread if it is not going
    // to look anyway. Never waits for the UI thread. False, with nothing queued, when there is no
    // memory for it: a record in lParam then stays with the caller.
    bool Post(const QueuedMessage& message);
    // UI thread, mailbox lock: moves every waiting message, oldest first, into batch (emptied
    // first: the caller has handled what it held; its storage takes the next posts). True when
    // there were some: the caller then promises to Take again, at the latest at the end of the
    // display frame; the posts until then do not wake it. False when there were none: the next
    // post wakes.
    bool Take(std::vector<QueuedMessage>& batch);

private:
    Wake m_Wake;
    std::mutex m_Lock;
    std::vector<QueuedMessage> m_Queue;
    bool m_WillLook = false; // the UI thread looks again without a new wake-up
};
