#pragma once
// The packets of one RTP stream put back in sequence order: sequence numbers extended past
// their wrap-around, duplicates and packets later than what was already handed on dropped,
// and a packet missing for longer than a short hold given up, so the packets after it go on.
// A fixed ring of slots: memory does not grow with the stream.
//
// Threads: one thread (the one reading the capture).
#include "netcapture/RtpPacket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CReorderWindow {
public:
    struct Held {
        CRtpPacket packet; // payload points into bytes
        std::int64_t arrival = 0;
        std::vector<std::uint8_t> bytes;
    };
    using Sink = std::function<void(const Held&)>;

    // Slots of the ring; packets held at most while this many later ones are waiting.
    static constexpr std::int64_t kSlots = 64;
    static constexpr std::size_t kHold = 25; // half a second of 20 ms packets

    explicit CReorderWindow(Sink sink);

    // Stores a packet (its payload is copied). False for a duplicate or a late packet. When
    // release, a packet in order with nothing waiting goes straight on, without a copy.
    bool Take(const CRtpPacket& packet, std::int64_t arrival, bool release = false);
    // Hands on what can go: every packet in order from the next one expected, and, while more
    // than kHold wait, the oldest waiting ones over the gaps before them.
    void Release();
    // Hands on everything held, in order.
    void Flush();
    // Forgets everything held, without handing it on.
    void Clear();
    std::size_t HeldCount() const { return m_Count; }
    std::uint64_t Duplicates() const { return m_Duplicates; }

private:
    std::int64_t Extend(std::uint16_t sequence);
    void ReleaseHead();

    Sink m_Sink;
    std::vector<Held> m_Ring;
    Held m_Direct; // a packet handed on as it came (its payload where the caller has it)
    std::vector<std::int64_t> m_SlotSeq; // the extended sequence held in each slot, or -1
    bool m_Started = false;
    bool m_Released = false; // something handed on already
    std::int64_t m_Highest = 0; // highest extended sequence seen
    std::int64_t m_Next = 0;    // the next extended sequence to hand on
    std::size_t m_Count = 0;
    std::uint64_t m_Duplicates = 0;
};
