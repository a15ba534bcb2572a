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

// Adds a mark, widened as in a file, to the masked intervals; what was written already stays.
// A press names its key, once even when it was heard on two channels.
void CStreamRedactor::Mask(const KeyMark& mark) {
    const RedactSpan span = MarkSpan(mark, m_Settings, m_Rate, 0);
    const std::uint64_t start = std::max(span.startFrame, m_OutFrame);
    if (span.endFrame <= start) {
        return;
    }
    Interval added{start, span.endFrame, span.channel, {}, {}, {}};
    if (mark.press != nullptr) {
        added.keys = span.keys;
        added.lastPress = *mark.press;
    }
    // Every interval it touches joins it (a mark may bridge two).
    for (auto i = m_Intervals.begin(); i != m_Intervals.end();) {
        if (i->channel == added.channel && added.start <= i->end && i->start <= added.end) {
            Join(added, *i);
            i = m_Intervals.erase(i);
        } else {
            ++i;
        }
    }
    m_Intervals.push_back(std::move(added));
}

// Joins from, which started earlier or at the same time or later, into into.
void CStreamRedactor::Join(Interval& into, Interval& from) {
    const bool fromFirst = from.start <= into.start;
    Interval& early = fromFirst ? from : into;
    Interval& late = fromFirst ? into : from;
    const bool same = !early.keys.empty() && !late.keys.empty() && late.lastPress.key == early.lastPress.key &&
                      late.lastPress.startFrame < early.lastPress.endFrame &&
                      early.lastPress.startFrame < late.lastPress.endFrame && late.keys.size() == 1;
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

// Reports, in order of start, the intervals that end at or before frame.
void CStreamRedactor::ReportBefore(std::uint64_t frame) {
    std::sort(m_Intervals.begin(), m_Intervals.end(), [](const Interval& a, const Interval& b) {
        return a.start != b.start ? a.start < b.start : a.channel < b.channel;
    });
    auto kept = m_Intervals.begin();
    for (auto i = m_Intervals.begin(); i != m_Intervals.end(); ++i) {
        if (i->end <= frame || (frame > m_InFrame && i->start < m_InFrame)) {
            if (m_OnSpan) {
                m_OnSpan(RedactSpan{i->start, std::min(i->end, m_InFrame), i->channel, i->keys, i->keys.empty()});
            }
        } else {
            if (kept != i) {
                *kept = std::move(*i);
            }
            ++kept;
        }
    }
    m_Intervals.erase(kept, m_Intervals.end());
}
