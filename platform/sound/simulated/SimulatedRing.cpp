/*
 * Stores a buffer's bytes and splits each access that crosses the end into pieces. It keeps no
 * stream position: the caller passes the offset to Write, Read and SignalPassed. Notification
 * positions are set while the owner's running flag is clear, since the audio side reads them
 * without a lock; that flag is held by reference and must outlive the ring.
 */
#include "platform/sound/simulated/SimulatedRing.h"

#include <algorithm>
#include <cstring>

CSimulatedRing::CSimulatedRing(std::shared_ptr<SimulatedState> state, const WAVEFORMATEX& format,
                               std::uint32_t size, const std::atomic<bool>& running)
    : m_State(std::move(state)), m_Format(format), m_Size(size), m_Data(new std::uint8_t[size]()),
      m_Running(running) {}

HRESULT CSimulatedRing::SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) {
    if (const HRESULT hr = m_State->Enter("SetNotificationPositions"); FAILED(hr)) {
        return hr;
    }
    if (m_Running.load(std::memory_order_acquire)) {
        return DSERR_INVALIDCALL;
    }
    if (count > 40 || (count > 0 && positions == nullptr)) {
        return DSERR_INVALIDPARAM;
    }
    // The whole list is checked before any of it is copied, so a bad entry leaves the old
    // positions in place. SignalPassed relies on these checks when it uses the event and offset.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (positions[i].dwOffset >= m_Size || positions[i].hEventNotify == nullptr) {
            return DSERR_INVALIDPARAM;
        }
    }
    std::copy(positions, positions + count, m_Positions);
    // Released after the copy; SignalPassed acquires the count and so sees the entries it covers.
    m_PositionCount.store(count, std::memory_order_release);
    return S_OK;
}

HRESULT CSimulatedRing::LockRegion(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                   void** p2, std::uint32_t* l2) {
    if (p1 == nullptr || l1 == nullptr || offset >= m_Size || bytes == 0 || bytes > m_Size) {
        return DSERR_INVALIDPARAM;
    }
    // With size 1000, offset 900 and 300 bytes, the first piece is 100 bytes at 900 and the second
    // 200 bytes at the ring's start.
    const std::uint32_t first = std::min(bytes, m_Size - offset);
    *p1 = m_Data.get() + offset;
    *l1 = first;
    if (p2 != nullptr) {
        *p2 = first < bytes ? m_Data.get() : nullptr;
    }
    if (l2 != nullptr) {
        *l2 = bytes - first;
    }
    // A region that wraps needs both second outputs; without them the call fails and no lock is
    // counted.
    if (first < bytes && (p2 == nullptr || l2 == nullptr)) {
        return DSERR_INVALIDPARAM;
    }
    m_OutstandingLocks.fetch_add(1);
    return S_OK;
}

HRESULT CSimulatedRing::UnlockRegion(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) {
    const auto* begin = m_Data.get();
    const auto* first = static_cast<const std::uint8_t*>(p1);
    // A second piece can only begin at the ring's start, as LockRegion hands it out.
    if (first < begin || first + l1 > begin + m_Size || (p2 != nullptr && (p2 != begin || l2 > m_Size))) {
        return DSERR_INVALIDPARAM;
    }
    m_OutstandingLocks.fetch_sub(1);
    return S_OK;
}

// The offset must lie inside the ring, because m_Size - offset is unsigned. A count above the size
// goes round again and overwrites the earlier bytes.
void CSimulatedRing::Write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t piece = std::min(count, m_Size - offset);
        std::memcpy(m_Data.get() + offset, data, piece);
        data += piece;
        count -= piece;
        offset = 0;
    }
}

void CSimulatedRing::Read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count) const {
    while (count > 0) {
        const std::uint32_t piece = std::min(count, m_Size - offset);
        std::memcpy(out, m_Data.get() + offset, piece);
        out += piece;
        count -= piece;
        offset = 0;
    }
}

void CSimulatedRing::SignalPassed(std::uint32_t offset, std::uint64_t count) const {
    const std::uint32_t positions = m_PositionCount.load(std::memory_order_acquire);
    for (std::uint32_t i = 0; i < positions; ++i) {
        // Distance going forward from offset, across the end if need be. With size 1000, offset
        // 900 and count 200, position 50 is at distance 150 and is signalled; position 150 is at
        // 250 and is not.
        const std::uint32_t distance = (m_Positions[i].dwOffset + m_Size - offset) % m_Size;
        if (distance < count) {
            m_Positions[i].hEventNotify->Set();
        }
    }
}
