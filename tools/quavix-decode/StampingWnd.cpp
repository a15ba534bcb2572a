/*
 * Carries a detector's posts and trace text from the capture thread to the main thread through one
 * queue, in posting order. Each post becomes a heap envelope at once, while trace pieces gather
 * under a lock until a newline completes them. An accepted envelope is freed by Deliver or
 * Discard; a refused one is deleted in Queue.
 */
#include "StampingWnd.h"

#include "detector/DtmfMessages.h"

#include <new>

namespace {
// The queue's only message number: its lParam is an envelope.
constexpr UINT kEnvelope = WM_USER + 1;
} // namespace

bool CStampingWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_EngineMessagesWanted &&
        (message == WM_DTMF_MAGNITUDES || message == WM_DTMF_MAXIMUM || message == WM_DTMF_KEY)) {
        FreeDtmfMessageRecord(message, lParam); // accepted, and done with: the receiver's duty is ours
        return true;
    }
    // Read now rather than at delivery, when the count may have moved on.
    const std::uint64_t frame = m_Detector != nullptr ? m_Detector->GetFrameCount() : 0;
    return Queue(new (std::nothrow) Envelope{message, wParam, lParam, frame, {}});
}

void CStampingWnd::PostTrace(std::string_view text) {
    std::lock_guard<std::mutex> guard(m_TraceLock);
    m_TraceLine.append(text);
    if (!m_TraceLine.empty() && m_TraceLine.back() == '\n') {
        Queue(new (std::nothrow) Envelope{0, 0, 0, 0, std::move(m_TraceLine)});
        // A moved-from string has unspecified contents, so the next line needs this clear to start
        // empty.
        m_TraceLine.clear();
    }
}

bool CStampingWnd::Queue(Envelope* envelope) {
    if (envelope == nullptr) {
        return false;
    }
    if (!m_Queue.PostMessage(kEnvelope, 0, reinterpret_cast<LPARAM>(envelope))) {
        delete envelope; // the payload stays with the poster, which frees it
        return false;
    }
    return true;
}

void CStampingWnd::Deliver(CDecodeOutput& output, const QueuedMessage& msg) {
    auto* envelope = reinterpret_cast<Envelope*>(msg.lParam);
    if (envelope->message == 0) {
        output.OnTrace(envelope->trace);
    } else {
        output.OnMessage(envelope->message, envelope->wParam, envelope->lParam, envelope->frame);
    }
    delete envelope;
}

void CStampingWnd::Discard(const QueuedMessage& msg) {
    auto* envelope = reinterpret_cast<Envelope*>(msg.lParam);
    // Trace envelopes pass through here too, with message 0 and lParam 0; their text goes with the
    // envelope.
    FreeDtmfMessageRecord(envelope->message, envelope->lParam);
    delete envelope;
}
