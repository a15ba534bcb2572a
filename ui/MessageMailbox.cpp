#include "ui/MessageMailbox.h"

#include "detector/DtmfMessages.h"

#include <utility>

namespace {
// Posts between two looks of the UI thread at 48000 Hz: some 70 a display frame; more only
// when the UI thread is held up, and then the queue grows as it must.
constexpr std::size_t kTypicalBatch = 256;
} // namespace

CMessageMailbox::CMessageMailbox(Wake wake) : m_Wake(std::move(wake)) {
    m_Queue.reserve(kTypicalBatch);
}

CMessageMailbox::~CMessageMailbox() {
    for (const QueuedMessage& message : m_Queue)
        FreeDtmfMessageRecord(message.message, message.lParam);
}

void CMessageMailbox::Post(const QueuedMessage& message) {
    bool wake = false;
    {
        const std::lock_guard lock(m_Lock);
        m_Queue.push_back(message);
        wake = !std::exchange(m_WillLook, true);
    }
    if (wake)
        m_Wake();
}

bool CMessageMailbox::Take(std::vector<QueuedMessage>& batch) {
    batch.clear();
    // The batch's storage becomes the queue: room enough that posts seldom allocate.
    if (batch.capacity() < kTypicalBatch)
        batch.reserve(kTypicalBatch);
    const std::lock_guard lock(m_Lock);
    if (m_Queue.empty()) {
        m_WillLook = false;
        return false;
    }
    m_Queue.swap(batch);
    return true;
}
