#include "redact/StreamRedactor.h"

#include "redact/SpanPlan.h"

#include <algorithm>

namespace {

constexpr double kDetectMs = 50.0; // look-ahead beyond the guard for the validator to see a key
constexpr double kMaxLookAheadMs = 100.0;

} // namespace

double CStreamRedactor::LookAheadMs(double guardMs) {
    return std::min(kMaxLookAheadMs, guardMs + kDetectMs);
}

CStreamRedactor::CStreamRedactor(RawFormat format, int channels, std::uint32_t rate,
                                 const RedactSettings& settings, std::function<void(const RedactSpan&)> onSpan)
    : m_Format(format), m_Channels(channels), m_Rate(rate), m_Settings(settings), m_OnSpan(std::move(onSpan)),
      m_FrameBytes(RawSampleBytes(format) * static_cast<std::size_t>(channels)),
      m_LookAhead(FramesOf(LookAheadMs(settings.guardMs), rate)),
      m_SliceFrames(std::max<std::uint64_t>(1, FramesOf(CKeyWatch::kJudgeMs, rate))),
      m_Watch(channels, rate, settings.trimMs <= 0), m_OnMark([this](const KeyMark& mark) { Mask(mark); }),
      m_Levels(channels, rate), m_Masker(CodingOf(format), channels, settings.fill) {}

void CStreamRedactor::Take(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) {
    m_Held.insert(m_Held.end(), bytes, bytes + count);
    for (;;) {
        const std::size_t judged = static_cast<std::size_t>(m_InFrame - m_OutFrame) * m_FrameBytes;
        const std::size_t waiting = (m_Held.size() - judged) / m_FrameBytes;
        if (waiting == 0) {
            break;
        }
        // Up to the watch's next point of judgement, so that each read's marks are due at once.
        const std::uint64_t toPoint = m_SliceFrames - m_InFrame % m_SliceFrames;
        Feed(m_Held.data() + judged, static_cast<std::size_t>(std::min<std::uint64_t>(waiting, toPoint)));
        Release(m_InFrame > m_LookAhead ? m_InFrame - m_LookAhead : 0, out);
    }
}

void CStreamRedactor::Finish(std::vector<std::uint8_t>& out) {
    m_Watch.Finish(m_OnMark);
    Release(m_InFrame, out);
    out.insert(out.end(), m_Held.begin(), m_Held.end());
    m_Held.clear();
    ReportBefore(m_InFrame + 1);
}

void CStreamRedactor::Feed(const std::uint8_t* bytes, std::size_t frames) {
    const std::size_t samples = frames * static_cast<std::size_t>(m_Channels);
    if (m_Decoded.size() < samples) {
        m_Decoded.resize(samples);
    }
    DecodeRawSamples(m_Format, bytes, m_Decoded.data(), samples);
    m_Watch.Take(m_Decoded.data(), frames, m_OnMark);
    m_Levels.Take(m_Decoded.data(), frames);
    m_InFrame += frames;
}

// Adds a mark, widened as in a file, to the masked intervals (what was written already stays),
// and a press to the reported ones. A press names its key, once even when it was heard on two
// channels; a masked interval that a press touches is no suspect, written or not.
void CStreamRedactor::Mask(const KeyMark& mark) {
    const RedactSpan span = MarkSpan(mark, m_Settings, m_Rate, 0);
    Interval added{span.startFrame, span.endFrame, span.channel, span.keys, {}, {}};
    if (mark.press != nullptr) {
        added.lastPress = *mark.press;
        Add(m_Reports, added);
        for (Interval& i : m_Intervals) {
            if (i.channel == added.channel && added.start < i.end && i.start < added.end && i.keys.empty()) {
                i.keys = span.keys;
            }
        }
    }
    added.start = std::max(added.start, m_OutFrame);
    if (added.end > added.start) {
        Add(m_Intervals, std::move(added));
    }
}

// Adds an interval to a list, joining every one it touches (it may bridge two).
void CStreamRedactor::Add(std::vector<Interval>& list, Interval added) {
    for (auto i = list.begin(); i != list.end();) {
        if (i->channel == added.channel && added.start <= i->end && i->start <= added.end) {
            Join(added, *i);
            i = list.erase(i);
        } else {
            ++i;
        }
    }
    list.push_back(std::move(added));
}

// Joins from into into: the keys in the order of their intervals' starts.
void CStreamRedactor::Join(Interval& into, Interval& from) {
    const bool fromFirst = from.start <= into.start;
    Interval& early = fromFirst ? from : into;
    Interval& late = fromFirst ? into : from;
    const bool same = !early.keys.empty() && late.keys.size() == 1 && late.lastPress.key == early.lastPress.key &&
                      late.lastPress.startFrame < early.lastPress.endFrame &&
                      early.lastPress.startFrame < late.lastPress.endFrame;
    std::string keys = early.keys + (same ? std::string() : late.keys);
    const CKeyPress lastPress = late.keys.empty() ? early.lastPress : late.lastPress;
    std::vector<double> noise = !early.noise.empty() ? early.noise : late.noise;
    into = Interval{std::min(into.start, from.start), std::max(into.end, from.end), into.channel, std::move(keys),
                    std::move(noise), lastPress};
}

// Writes the frames before upTo, masked, and reports the spans that are now written whole.
void CStreamRedactor::Release(std::uint64_t upTo, std::vector<std::uint8_t>& out) {
    if (upTo <= m_OutFrame) {
        return;
    }
    const auto count = static_cast<std::size_t>(upTo - m_OutFrame);
    m_Masks.clear();
    for (Interval& i : m_Intervals) {
        if (i.start >= upTo || i.end <= m_OutFrame) {
            continue;
        }
        if (i.noise.empty()) {
            for (int c = 0; c < m_Channels; ++c) {
                i.noise.push_back(m_Levels.BackgroundRms(c, i.start));
            }
        }
        m_Masks.push_back(MaskSpan{i.start, i.end, i.channel, i.noise});
    }
    m_Masker.Apply(m_Held.data(), m_OutFrame, count, m_Masks);
    const std::size_t bytes = count * m_FrameBytes;
    out.insert(out.end(), m_Held.begin(), m_Held.begin() + static_cast<std::ptrdiff_t>(bytes));
    m_Held.erase(m_Held.begin(), m_Held.begin() + static_cast<std::ptrdiff_t>(bytes));
    m_OutFrame = upTo;
    ReportBefore(m_OutFrame);
    const std::uint64_t keep = FramesOf(2 * CLevelTrack::kLookBackMs, m_Rate);
    m_Levels.Forget(m_OutFrame > keep ? m_OutFrame - keep : 0);
}

// Reports, in order of start, the presses' spans that end at or before frame, and the masked
// intervals without a press that end there, once the validator could no longer report one in
// them (suspects); frame past the frames taken: the end of the stream, everything.
void CStreamRedactor::ReportBefore(std::uint64_t frame) {
    const bool end = frame > m_InFrame;
    const std::uint64_t latency = m_Watch.LatencyFrames();
    m_Due.clear();
    auto take = [&](std::vector<Interval>& list, bool suspects) {
        auto kept = list.begin();
        for (auto i = list.begin(); i != list.end(); ++i) {
            const bool judged = !suspects || i->end + latency <= m_InFrame;
            if ((i->end <= frame && judged) || (end && i->start < m_InFrame)) {
                if (!suspects || i->keys.empty()) {
                    m_Due.push_back(RedactSpan{i->start, std::min(i->end, m_InFrame), i->channel,
                                               suspects ? std::string() : i->keys, suspects});
                }
            } else {
                if (kept != i) {
                    *kept = std::move(*i);
                }
                ++kept;
            }
        }
        list.erase(kept, list.end());
    };
    take(m_Reports, false);
    take(m_Intervals, true);
    std::sort(m_Due.begin(), m_Due.end(), [](const RedactSpan& a, const RedactSpan& b) {
        return a.startFrame != b.startFrame ? a.startFrame < b.startFrame : a.channel < b.channel;
    });
    if (m_OnSpan) {
        for (const RedactSpan& span : m_Due) {
            m_OnSpan(span);
        }
    }
}
