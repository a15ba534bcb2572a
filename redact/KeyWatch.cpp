/*
 * Feeds the same frames to the finders and the tails and, at each judging point, sends the sink
 * what they hold by then. Ended presses are sent once, thanks to the per-channel counters;
 * stretches still in progress are sent again at each point, so a sink must accept marks that
 * overlap. An ended press starts its channel's tail, which by then has taken the same frames and
 * can look back to the press's end.
 */
#include "redact/KeyWatch.h"

#include <algorithm>
#include <cmath>

CKeyWatch::CKeyWatch(int channels, std::uint32_t rate, bool suspects)
    : m_Finder(channels, rate), m_SeenPresses(static_cast<std::size_t>(channels), 0),
      m_SeenPlain(static_cast<std::size_t>(channels), 0),
      m_JudgeFrames(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(kJudgeMs * rate / 1000.0)))) {
    if (suspects) {
        m_Plain = std::make_unique<CPlainKeyFinder>(channels, rate);
        m_Tails.assign(static_cast<std::size_t>(channels), CKeyTail(rate));
    }
}

void CKeyWatch::Take(const std::int16_t* frames, std::size_t count, const Sink& sink) {
    const auto channels = static_cast<std::size_t>(m_Finder.Channels());
    while (count > 0) {
        // Go no further than the next judging point: with 40 frames between points and 100 taken
        // so far, a piece of 100 is cut into 20, 40 and 40 and judged at 120, 160 and 200.
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, m_JudgeFrames - m_Frames % m_JudgeFrames));
        m_Finder.Take(frames, n);
        if (m_Plain) {
            m_Plain->Take(frames, n);
        }
        for (std::size_t c = 0; c < m_Tails.size(); ++c) {
            m_Tails[c].Take(frames + c, n, channels);
        }
        m_Frames += n;
        frames += n * channels;
        count -= n;
        if (m_Frames % m_JudgeFrames == 0) {
            Judge(sink);
        }
    }
}

void CKeyWatch::Finish(const Sink& sink) {
    m_Finder.Finish();
    if (m_Plain) {
        m_Plain->Finish();
    }
    // The finders must be finished first: a press they close at the end of the sound is picked up
    // only by this last judging.
    Judge(sink);
}

void CKeyWatch::Judge(const Sink& sink) {
    for (int c = 0; c < m_Finder.Channels(); ++c) {
        const auto lane = static_cast<std::size_t>(c);
        const std::vector<CKeyPress>& presses = m_Finder.Presses(c);
        for (std::size_t& seen = m_SeenPresses[lane]; seen < presses.size(); ++seen) {
            sink(KeyMark{presses[seen].startFrame, presses[seen].endFrame, c, &presses[seen]});
            if (!m_Tails.empty()) {
                m_Tails[lane].Start(presses[seen].key, presses[seen].endFrame);
            }
        }
        if (!m_Plain) {
            continue;
        }
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        if (m_Finder.PendingPress(c, first, end) >= kPendingWindows) {
            sink(KeyMark{first, end, c, nullptr});
        }
        const auto& plain = m_Plain->Presses(c);
        for (std::size_t& seen = m_SeenPlain[lane]; seen < plain.size(); ++seen) {
            sink(KeyMark{plain[seen].start, plain[seen].end, c, nullptr});
            // This comes after the validated presses, so if both rules report an end at the same
            // point, the tail is followed from the plain rule's.
            m_Tails[lane].Start(plain[seen].key, plain[seen].end);
        }
        if (CPlainKeyFinder::Reach now; m_Plain->Sounding(c, now)) {
            sink(KeyMark{now.start, now.end, c, nullptr});
        }
        CKeyTail& tail = m_Tails[lane];
        if (std::uint64_t from = 0, to = 0; tail.TakeEnded(from, to)) {
            sink(KeyMark{from, to, c, nullptr});
        }
        // An ended tail is no longer followed, so this never repeats the mark above. Until a first
        // block carries the tones, End equals From and there is nothing to mark.
        if (tail.Following() && tail.End() > tail.From()) {
            sink(KeyMark{tail.From(), tail.End(), c, nullptr});
        }
    }
}
