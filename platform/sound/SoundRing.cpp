/*
 * Moves audio between a client and one audio thread through a circular byte array, using atomics
 * instead of locks. Produce and Consume first take up a requested position, then copy in chunks
 * that end at the ring's edge, and Advance publishes each chunk before signalling events. In
 * KeepUnread mode, running totals of written and read bytes limit the producer, and Unlock moves
 * the read total. MarkLost and ForgetNotifications share a counter of signallings under way, so
 * events can be destroyed once the latter returns.
 */
#include "platform/sound/SoundRing.h"

#include "platform/Trace.h"

#include <algorithm>
#include <cstring>
#include <thread>

// Both sizes are raised to at least 1 because they are used as divisors.
CSoundRing::CSoundRing(std::uint32_t bytes, std::uint8_t silenceByte, RingOverrun overrun,
                       std::uint32_t frameBytes)
    : m_Data(std::max<std::uint32_t>(bytes, 1), silenceByte), m_Silence(silenceByte), m_Overrun(overrun),
      m_FrameBytes(std::max<std::uint32_t>(frameBytes, 1)) {}

HRESULT CSoundRing::SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) {
    if (Running())
        return DSERR_INVALIDCALL;
    if (count > kMaxNotifyPositions || (count > 0 && positions == nullptr))
        return DSERR_INVALIDPARAM;
    // Every entry is checked before anything is stored, so a refused call leaves the old set
    // whole.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (positions[i].dwOffset >= Size() || positions[i].hEventNotify == nullptr)
            return DSERR_INVALIDPARAM;
    }
    // The count drops to 0 while entries change and is released last, so a thread that sees the
    // new count also sees its entries.
    m_NotifyCount.store(0, std::memory_order_release);
    for (std::uint32_t i = 0; i < count; ++i) {
        m_NotifyOffsets[i].store(positions[i].dwOffset, std::memory_order_relaxed);
        m_NotifyEvents[i].store(positions[i].hEventNotify, std::memory_order_relaxed);
    }
    m_NotifyCount.store(count, std::memory_order_release);
    return S_OK;
}

void CSoundRing::SetRunning(bool running, bool looping) {
    // Looping is stored first, so an audio thread that sees the ring running also sees the mode
    // that belongs to it.
    m_Looping.store(looping, std::memory_order_relaxed);
    m_Running.store(running, std::memory_order_release);
}

std::uint32_t CSoundRing::Position() const {
    const std::uint32_t pending = m_PendingPosition.load(std::memory_order_acquire);
    return pending != kNoPending ? pending : m_Position.load(std::memory_order_acquire);
}

HRESULT CSoundRing::SetPosition(std::uint32_t offset) {
    if (offset >= Size())
        return DSERR_INVALIDPARAM;
    m_PendingPosition.store(offset, std::memory_order_release);
    return S_OK;
}

HRESULT CSoundRing::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                         std::uint32_t* l2) {
    if (p1 == nullptr || l1 == nullptr || offset >= Size() || bytes == 0 || bytes > Size())
        return DSERR_INVALIDPARAM;
    // In a ring of 1000 bytes, a lock of 250 at offset 900 gives 100 bytes here and 150 from the
    // start.
    const std::uint32_t first = std::min(bytes, Size() - offset);
    *p1 = m_Data.data() + offset;
    *l1 = first;
    const bool wraps = bytes > first && p2 != nullptr && l2 != nullptr;
    if (p2 != nullptr)
        *p2 = wraps ? m_Data.data() : nullptr;
    if (l2 != nullptr)
        *l2 = wraps ? bytes - first : 0;
    m_LockOffset.store(offset, std::memory_order_relaxed);
    // Without a second piece only the first is recorded, so Unlock never frees bytes the client
    // was not given.
    m_LockLength.store(wraps ? bytes : first, std::memory_order_relaxed);
    return S_OK;
}

void CSoundRing::Unlock() {
    if (m_Overrun == RingOverrun::KeepUnread) {
        // Everything from the read point to the end of the region just unlocked counts as read,
        // but never more than the producer wrote.
        const std::uint64_t written = m_Written.load(std::memory_order_acquire);
        const std::uint64_t read = m_Read.load(std::memory_order_relaxed);
        const auto from = static_cast<std::uint32_t>(read % Size());
        const std::uint32_t offset = m_LockOffset.load(std::memory_order_relaxed);
        // Distance from the read point to the end of the locked region, going round the ring. With
        // size 1000, read point 900 and a lock of 50 at offset 100, it is 200 + 50 = 250, so
        // skipped bytes count as read too.
        const std::uint64_t ahead = (offset + Size() - from) % Size() + m_LockLength.load(std::memory_order_relaxed);
        // Release: the client's reads of these bytes happen before the producer writes them again.
        m_Read.store(std::min(read + ahead, written), std::memory_order_release);
    }
    m_ClientFence.fetch_add(1, std::memory_order_release);
}

void CSoundRing::TraceOverruns() {
    const std::uint32_t overruns = Overruns();
    // The exchange lets just one of several concurrent callers trace a given count.
    if (m_TracedOverruns.exchange(overruns, std::memory_order_relaxed) != overruns) {
        QTRACE("soundring",
               "Capture ring overrun: the reader fell a ring behind; %u time(s), %llu bytes dropped in all\n",
               overruns, static_cast<unsigned long long>(OverrunBytes()));
    }
}

void CSoundRing::MarkLost() {
    // Lost is set before running is cleared, so a thread that sees the ring stopped by this call
    // also sees why.
    m_Lost.store(true, std::memory_order_release);
    m_Running.store(false, std::memory_order_release);
    // Sequentially consistent with ForgetNotifications: either it sees this signalling under way
    // and waits for it, or this sees the count it cleared.
    m_Signalling.fetch_add(1, std::memory_order_seq_cst);
    const std::uint32_t count = m_NotifyCount.load(std::memory_order_seq_cst);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (CEvent* event = m_NotifyEvents[i].load(std::memory_order_relaxed))
            event->Set();
    }
    m_Signalling.fetch_sub(1, std::memory_order_release);
}

void CSoundRing::ForgetNotifications() {
    // Clearing the count keeps later signallings from touching an event. The loop then waits out
    // those that may have read the old count.
    m_NotifyCount.store(0, std::memory_order_seq_cst);
    while (m_Signalling.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void CSoundRing::SignalPassed(std::uint32_t from, std::uint32_t bytes) {
    m_Signalling.fetch_add(1, std::memory_order_seq_cst); // see MarkLost
    const std::uint32_t count = m_NotifyCount.load(std::memory_order_seq_cst);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = m_NotifyOffsets[i].load(std::memory_order_relaxed);
        // The range is half open: a chunk of 100 bytes from 900 signals offsets 900 to 999.
        // Testing offset >= from first keeps the unsigned subtraction from wrapping.
        if (offset >= from && offset - from < bytes)
            m_NotifyEvents[i].load(std::memory_order_relaxed)->Set();
    }
    m_Signalling.fetch_sub(1, std::memory_order_release);
}

void CSoundRing::TakePendingPosition() {
    std::uint32_t pending = m_PendingPosition.load(std::memory_order_acquire);
    if (pending == kNoPending)
        return;
    // Publish the new position before the pending one disappears, so Position() never falls
    // back to the old one; a newer request made meanwhile stays pending.
    m_Position.store(pending, std::memory_order_release);
    // The exchange fails if a newer request has replaced the value just taken, and that request
    // then waits for the next callback.
    m_PendingPosition.compare_exchange_strong(pending, kNoPending, std::memory_order_acq_rel);
}

bool CSoundRing::Advance(std::uint32_t from, std::uint32_t bytes) {
    std::uint32_t next = from + bytes;
    // Callers cut chunks at the end of the ring, so next can equal Size() but never exceed it.
    const bool wrapped = next == Size();
    if (wrapped)
        next = 0;
    m_Position.store(next, std::memory_order_release);
    const bool stop = wrapped && !m_Looping.load(std::memory_order_relaxed);
    // Position and running state are both updated before the events are signalled, so a woken
    // client finds the one-pass ring already stopped at 0.
    if (stop)
        m_Running.store(false, std::memory_order_release);
    SignalPassed(from, bytes);
    return !stop;
}

std::size_t CSoundRing::Room(std::size_t bytes) {
    // Unlock caps the read total at the written total, so this difference cannot go below zero.
    const std::uint64_t unread =
        m_Written.load(std::memory_order_relaxed) - m_Read.load(std::memory_order_acquire);
    // One frame always stays free: a full ring would read as an empty one.
    const std::uint64_t capacity = Size() > m_FrameBytes ? Size() - m_FrameBytes : 0;
    std::uint64_t room = unread < capacity ? capacity - unread : 0;
    // With size 1000, 4-byte frames and 990 bytes unread, capacity is 996 and room is 6, rounded
    // down to 4. A 40-byte chunk then loses 36 bytes.
    room -= room % m_FrameBytes;
    if (room >= bytes) {
        m_Overrunning = false;
        return bytes;
    }
    m_OverrunBytes.fetch_add(bytes - room, std::memory_order_relaxed);
    // Consecutive short chunks count as one overrun, while the dropped bytes add up for each of
    // them.
    if (!m_Overrunning) {
        m_Overrunning = true;
        m_Overruns.fetch_add(1, std::memory_order_release);
    }
    return static_cast<std::size_t>(room);
}

void CSoundRing::CountCallback(std::size_t bytes, CallbackData health) {
    m_Callbacks.fetch_add(1, std::memory_order_relaxed);
    if (health == CallbackData::Live && bytes > 0)
        m_LiveCallbacks.fetch_add(1, std::memory_order_relaxed);
}

std::size_t CSoundRing::Produce(const void* data, std::size_t bytes, CallbackData health) {
    // Counted before the running test, so callbacks on a stopped ring still show that the stream
    // is alive.
    CountCallback(bytes, health);
    TakePendingPosition();
    if (!Running())
        return 0;
    // Pairs with Unlock: the client's reads of the old bytes happen before they are overwritten.
    (void)m_ClientFence.load(std::memory_order_acquire);
    if (m_Overrun == RingOverrun::KeepUnread)
        bytes = Room(bytes);
    const std::size_t taken = bytes;
    const auto* src = static_cast<const std::uint8_t*>(data);
    std::uint32_t pos = m_Position.load(std::memory_order_relaxed);
    while (bytes > 0) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, Size() - pos));
        if (src != nullptr) {
            std::memcpy(m_Data.data() + pos, src, chunk);
            src += chunk;
        } else {
            std::memset(m_Data.data() + pos, m_Silence, chunk);
        }
        bytes -= chunk;
        // Written grows before Advance signals, so a client woken for this chunk can unlock all of
        // it without being capped short.
        m_Written.fetch_add(chunk, std::memory_order_release);
        // A one-pass ring has stopped at its end, so the rest of the data is discarded and only
        // the stored bytes are reported.
        if (!Advance(pos, chunk))
            return taken - bytes;
        pos = (pos + chunk) % Size();
    }
    return taken;
}

void CSoundRing::Consume(void* out, std::size_t bytes, CallbackData health) {
    CountCallback(bytes, health);
    TakePendingPosition();
    auto* dst = static_cast<std::uint8_t*>(out);
    if (Running()) {
        // Pairs with Unlock: the client's writes are complete before they are played.
        (void)m_ClientFence.load(std::memory_order_acquire);
        std::uint32_t pos = m_Position.load(std::memory_order_relaxed);
        while (bytes > 0) {
            const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, Size() - pos));
            std::memcpy(dst, m_Data.data() + pos, chunk);
            dst += chunk;
            bytes -= chunk;
            if (!Advance(pos, chunk))
                break;
            pos = (pos + chunk) % Size();
        }
    }
    // Fills whatever was not copied: the whole output when not running, or the tail after a
    // one-pass ring ended. After a full copy, bytes is 0 and nothing is written.
    std::memset(dst, m_Silence, bytes);
}
