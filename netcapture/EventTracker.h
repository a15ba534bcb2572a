#pragma once
// Telephone-events (RFC 4733 / 2833) of one stream turned into presses: an event begins with
// the marker bit or with a new event timestamp (many senders never set the marker) and ends
// with its end bit (sent three times, still one press); when the end packets are lost, the
// next event or a quiet spell ends it at the last duration heard.
//
// Threads: one thread (the one reading the capture).
#include <cstddef>
#include <cstdint>
#include <functional>

class CEventTracker {
public:
    struct Event {
        char key = 0;
        std::uint32_t timestamp = 0; // RTP timestamp of the event's start
        std::uint32_t duration = 0;  // in timestamp units
        int volume = 0;              // -dBm0, 0..63
    };
    using Sink = std::function<void(const Event&)>;

    explicit CEventTracker(Sink sink) : m_Sink(std::move(sink)) {}

    // One event packet's payload, taken in sequence order; now: its capture time in ns.
    void Take(const std::uint8_t* payload, std::size_t size, std::uint32_t timestamp, bool marker, std::int64_t now);
    // Ends an event whose packets stopped arriving before quietBefore (capture time in ns).
    void EndQuiet(std::int64_t quietBefore);
    // End of the stream: an event still open ends at its last duration.
    void Finish();

    // The key of an event code, or 0 for codes that are not keys (flash, tones, ...).
    static char KeyOfEvent(int code);

private:
    void Close();

    Sink m_Sink;
    bool m_Open = false;     // an event without its end yet
    bool m_Any = false;      // m_Current is an event seen (open or ended)
    Event m_Current;
    std::int64_t m_LastHeard = 0;
};
