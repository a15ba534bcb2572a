#include "netcapture/ReorderWindow.h"

CReorderWindow::CReorderWindow(Sink sink)
    : m_Sink(std::move(sink)), m_Ring(static_cast<std::size_t>(kSlots)),
      m_SlotSeq(static_cast<std::size_t>(kSlots), -1) {}

std::int64_t CReorderWindow::Extend(std::uint16_t sequence) {
    if (!m_Started) {
        m_Started = true;
        m_Highest = (std::int64_t{1} << 16) + sequence; // room below for packets that overtook it
        m_Next = m_Highest;
        return m_Highest;
    }
    const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(m_Highest)));
    const std::int64_t extended = m_Highest + delta;
    if (extended > m_Highest) {
        m_Highest = extended;
    }
    return extended;
}

bool CReorderWindow::Take(const CRtpPacket& packet, std::int64_t arrival, bool release) {
    const std::int64_t seq = Extend(packet.sequence);
    if (release && m_Count == 0 && seq == m_Next) {
        ++m_Next;
        m_Released = true;
        m_Direct.packet = packet;
        m_Direct.arrival = arrival;
        m_Sink(m_Direct);
        return true;
    }
    if (seq < m_Next) {
        // Before anything went on, a packet that overtook the first ones still fits in.
        if (m_Released || m_Next - seq >= kSlots || m_Highest - seq >= kSlots) {
            ++m_Duplicates;
            return false;
        }
        m_Next = seq;
    }
    if (seq - m_Next >= 2 * kSlots) {
        Flush(); // a jump far ahead (a restarted sender): no gap worth waiting for
        m_Next = seq;
    }
    while (seq - m_Next >= kSlots) {
        ReleaseHead();
    }
    const auto slot = static_cast<std::size_t>(seq % kSlots);
    if (m_SlotSeq[slot] == seq) {
        ++m_Duplicates;
        return false;
    }
    Held& held = m_Ring[slot];
    held.bytes.assign(packet.payload, packet.payload + packet.size);
    held.packet = packet;
    held.packet.payload = held.bytes.data();
    held.arrival = arrival;
    m_SlotSeq[slot] = seq;
    ++m_Count;
    return true;
}

// Hands on the next expected packet if it is here; either way the next one is expected after it.
void CReorderWindow::ReleaseHead() {
    const auto slot = static_cast<std::size_t>(m_Next % kSlots);
    if (m_SlotSeq[slot] == m_Next) {
        m_SlotSeq[slot] = -1;
        --m_Count;
        m_Released = true;
        m_Sink(m_Ring[slot]);
    }
    ++m_Next;
}

void CReorderWindow::Release() {
    for (;;) {
        const auto slot = static_cast<std::size_t>(m_Next % kSlots);
        if (m_SlotSeq[slot] == m_Next || m_Count > kHold) {
            ReleaseHead();
        } else {
            return;
        }
        if (m_Count == 0) {
            return;
        }
    }
}

void CReorderWindow::Flush() {
    while (m_Count > 0) {
        ReleaseHead();
    }
}

void CReorderWindow::Clear() {
    std::fill(m_SlotSeq.begin(), m_SlotSeq.end(), -1);
    m_Count = 0;
}
