#include "StreamClock.h"

void CStreamClock::Anchor(const GstSegment& segment, GstClockTime pts, std::uint32_t rate) {
    m_Segment = segment;
    m_Start = GST_CLOCK_TIME_IS_VALID(pts) ? pts : segment.start;
    m_Rate = rate;
    m_Anchored = true;
}

bool CStreamClock::Jumps(GstClockTime pts, std::uint64_t frame) const {
    if (!m_Anchored || !GST_CLOCK_TIME_IS_VALID(pts)) {
        return false;
    }
    const GstClockTime expected = Time(frame);
    const GstClockTime apart = pts > expected ? pts - expected : expected - pts;
    return apart > GST_MSECOND;
}

GstClockTime CStreamClock::Time(std::uint64_t frame) const {
    return m_Start + gst_util_uint64_scale_int_round(frame, GST_SECOND, static_cast<gint>(m_Rate));
}

GstClockTime CStreamClock::RunningTime(std::uint64_t frame) const {
    // Past the segment's stop too: a press that ends after it still ends where it ends.
    guint64 time = 0;
    return gst_segment_to_running_time_full(&m_Segment, GST_FORMAT_TIME, Time(frame), &time) > 0 ? time : 0;
}
