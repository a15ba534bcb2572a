#include "redact/StreamRedactor.h"

#include "redact/SpanPlan.h"

#include <algorithm>

namespace {

// Windows of a key before a stream masks it: about 25 ms of tone, which speech rarely holds.
constexpr int kPendingWindows = 3;
constexpr double kDetectMs = 50.0; // look-ahead beyond the guard for the validator to see a key
constexpr double kMaxLookAheadMs = 100.0;
constexpr double kSliceMs = 5.0;   // frames judged at a time within one read

} // namespace

double CStreamRedactor::LookAheadMs(double guardMs) {
    return std::min(kMaxLookAheadMs, guardMs + kDetectMs);
}

CStreamRedactor::CStreamRedactor(RawFormat format, int channels, std::uint32_t rate,
                                 const RedactSettings& settings, std::function<void(const RedactSpan&)> onSpan)
    : m_Format(format), m_Channels(channels), m_Rate(rate), m_Settings(settings), m_OnSpan(std::move(onSpan)),
      m_FrameBytes(RawSampleBytes(format) * static_cast<std::size_t>(channels)),
      m_LookAhead(FramesOf(LookAheadMs(settings.guardMs), rate)),
      m_SliceFrames(std::max<std::uint64_t>(1, FramesOf(kSliceMs, rate))), m_Finder(channels, rate),
      m_Levels(channels, rate), m_Masker(CodingOf(format), channels, settings.fill),
      m_Seen(static_cast<std::size_t>(channels), 0) {}

void CStreamRedactor::Take(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) {
    m_Held.insert(m_Held.end(), bytes, bytes + count);
    for (;;) {
        const std::size_t judged = static_cast<std::size_t>(m_InFrame - m_OutFrame) * m_FrameBytes;
        const std::size_t waiting = (m_Held.size() - judged) / m_FrameBytes;
        if (waiting == 0) {
            break;
        }
        Feed(m_Held.data() + judged, static_cast<std::size_t>(std::min<std::uint64_t>(waiting, m_SliceFrames)));
        Learn();
        Release(m_InFrame > m_LookAhead ? m_InFrame - m_LookAhead : 0, out);
    }
}

void CStreamRedactor::Finish(std::vector<std::uint8_t>& out) {
    m_Finder.Finish();
    Learn();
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
    m_Finder.Take(m_Decoded.data(), frames);
    m_Levels.Take(m_Decoded.data(), frames);
    m_InFrame += frames;
}

// What the validator knows now: presses reported since the last look, and presses in progress.
void CStreamRedactor::Learn() {
    for (int c = 0; c < m_Channels; ++c) {
        const auto& presses = m_Finder.Presses(c);
        const int channel = m_Settings.onlyKeyChannel ? c + 1 : 0;
        for (std::size_t& seen = m_Seen[static_cast<std::size_t>(c)]; seen < presses.size(); ++seen) {
            const RedactSpan span = PressSpan(presses[seen], m_Settings, m_Rate, 0);
            Mask(span.startFrame, span.endFrame, channel, &presses[seen]);
        }
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        if (m_Settings.trimMs <= 0 && m_Finder.PendingPress(c, first, end) >= kPendingWindows) {
            const std::uint64_t guard = FramesOf(m_Settings.guardMs, m_Rate);
            Mask(first > guard ? first - guard : 0, end + guard, channel, nullptr);
        }
    }
}

// Adds [start, end) of a channel (0: all) to the masked intervals; what was written already stays.
// A press names its key, once even when it was heard on two channels.
void CStreamRedactor::Mask(std::uint64_t start, std::uint64_t end, int channel, const CKeyPress* press) {
    start = std::max(start, m_OutFrame);
    if (end <= start) {
        return;
    }
    Interval* joined = nullptr;
    for (Interval& i : m_Intervals) {
        if (i.channel == channel && start <= i.end && i.start <= end) {
            i.start = std::min(i.start, start);
            i.end = std::max(i.end, end);
            joined = &i;
            break;
        }
    }
    if (joined == nullptr) {
        m_Intervals.push_back(Interval{start, end, channel, {}, {}, {}});
        joined = &m_Intervals.back();
    }
    if (press != nullptr) {
        const CKeyPress& last = joined->lastPress;
        const bool same = !joined->keys.empty() && last.key == press->key && press->startFrame < last.endFrame &&
                          last.startFrame < press->endFrame;
        if (!same) {
            joined->keys += press->key;
        }
        joined->lastPress = *press;
    }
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
                m_OnSpan(RedactSpan{i->start, std::min(i->end, m_InFrame), i->channel, i->keys});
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
