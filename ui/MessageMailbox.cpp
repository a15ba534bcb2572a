#include "ui/MessageMailbox.h"

#include "detector/DtmfMessages.h"

#include <new>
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

bool CMessageMailbox::Post(const QueuedMessage& message) {
    bool wake = false;
    try {
        const std::lock_guard lock(m_Lock);
        // The capture thread must not end in an exception: a queue that cannot grow refuses the
        // message, and the queue and the promise to look stay as they were.
        m_Queue.push_back(message);
        wake = !std::exchange(m_WillLook, true);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (wake) {
        try {
            m_Wake();
        } catch (const std::bad_alloc&) {
            // No wake-up could be sent: the UI thread is not coming, so the next post wakes it.
            const std::lock_guard lock(m_Lock);
            m_WillLook = false;
        }
    }
    return true;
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
