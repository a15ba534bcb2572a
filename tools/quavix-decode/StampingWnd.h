#pragma once
// The owner window of a capturing detector: every post, stamped with the detector's frame count
// at the moment of posting, and every trace line of the detector travel in order through a
// message queue to the main thread, which prints them.
//
// Threads: PostMessage and PostTrace on the capture thread (inside OnData); Deliver and the
// queue's discard on the main thread.
#include "DecodeOutput.h"
#include "detector/InGoerzel.h"
#include "platform/MessageQueue.h"

#include <mutex>
#include <string>
#include <string_view>

class CStampingWnd : public CWnd {
public:
    // What travels in lParam of the queue's messages.
    struct Envelope {
        UINT message = 0; // 0: a trace line
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        std::uint64_t frame = 0;
        std::string trace;
    };

    explicit CStampingWnd(CMessageQueue& queue) : m_Queue(queue) {}

    // Capture thread. One allocation per post; never waits for the main thread beyond the
    // queue's short lock.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Capture thread: a piece of a trace line; whole lines are queued.
    void PostTrace(std::string_view text);

    // Main thread, before the capture starts: whether the engine's own messages (magnitudes,
    // maxima, keys) are printed at all. When they are not, they are dropped as they are posted,
    // so that the main thread is woken only for what it prints.
    void SetEngineMessagesWanted(bool wanted) { m_EngineMessagesWanted = wanted; }

    // Main thread: prints a queued message and frees what it carries.
    static void Deliver(CDecodeOutput& output, const QueuedMessage& msg);
    // The queue's discard: frees what a message never delivered carries.
    static void Discard(const QueuedMessage& msg);

    const CInGoerzel* m_Detector = nullptr;

private:
    bool Queue(Envelope* envelope);

    CMessageQueue& m_Queue;
    bool m_EngineMessagesWanted = true;
    std::mutex m_TraceLock;
    std::string m_TraceLine;
};
