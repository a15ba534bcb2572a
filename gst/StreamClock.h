#pragma once
// Where a frame of a stream lies in time: frame 0 is the first frame after a (re)start, at the
// timestamp of the buffer that brought it (or the segment's start when it has none), and the
// frames after it follow at the rate. A gap in the timestamps restarts the count.
//
// Threads: the streaming thread only.
#include <gst/gst.h>

#include <cstdint>

class CStreamClock {
public:
    // Nothing known: the next buffer anchors frame 0.
    void Reset() { m_Anchored = false; }
    bool Anchored() const { return m_Anchored; }
    // Frame 0 at the buffer's timestamp in segment.
    void Anchor(const GstSegment& segment, GstClockTime pts, std::uint32_t rate);
    // Whether a buffer stamped pts that brings frame does not follow the frames before it (by
    // more than a millisecond): a gap or an overlap in the stream.
    bool Jumps(GstClockTime pts, std::uint64_t frame) const;

    // The timestamp of a frame, and its running time (0 for a frame before the segment's start).
    GstClockTime Time(std::uint64_t frame) const;
    GstClockTime RunningTime(std::uint64_t frame) const;

private:
    bool m_Anchored = false;
    GstSegment m_Segment{};
    GstClockTime m_Start = 0;
    std::uint32_t m_Rate = 8000;
};
