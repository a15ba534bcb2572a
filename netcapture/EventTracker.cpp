#include "netcapture/EventTracker.h"

#include <algorithm>

char CEventTracker::KeyOfEvent(int code) {
    static constexpr char kKeys[] = "0123456789*#ABCD";
    return code >= 0 && code < 16 ? kKeys[code] : 0;
}

void CEventTracker::Take(const std::uint8_t* p, std::size_t size, std::uint32_t timestamp, bool marker,
                         std::int64_t now) {
    if (size < 4) {
        return;
    }
    // Several events in one packet (redundancy, RFC 2198 aside) are rare; the first block
    // names the event this packet reports.
    const int code = p[0];
    const bool end = (p[1] & 0x80) != 0;
    const int volume = p[1] & 0x3F;
    const std::uint32_t duration = static_cast<std::uint32_t>(p[2] << 8 | p[3]);
    // The marker only repeats what a new timestamp says; a marked packet with the timestamp of
    // the event in hand is a resent first packet.
    static_cast<void>(marker);
    const bool same = m_Any && timestamp == m_Current.timestamp;
    if (!same) {
        if (m_Open) {
            Close(); // its end packets were lost: the next event ends it
        }
        const char key = KeyOfEvent(code);
        m_Any = true;
        m_Open = key != 0;
        m_Current = Event{key, timestamp, duration, volume};
    } else if (!m_Open) {
        return; // a repeat of an end packet, or a late packet of an event already ended
    }
    m_Current.duration = std::max(m_Current.duration, duration);
    m_LastHeard = now;
    if (end) {
        Close();
    }
}

void CEventTracker::EndQuiet(std::int64_t quietBefore) {
    if (m_Open && m_LastHeard < quietBefore) {
        Close();
    }
}

void CEventTracker::Finish() {
    if (m_Open) {
        Close();
    }
}

void CEventTracker::Close() {
    m_Open = false;
    m_Sink(m_Current);
}
