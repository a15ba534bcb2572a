/*
 * Turns marks into sorted, joined spans. MarkSpan widens one mark and limits it to the sound;
 * PlanSpans does this for each mark, drops the empty results and lets Join merge what overlaps.
 * The stream redactor calls MarkSpan directly with a total of 0, so a change there alters both
 * files and streams.
 */
#include "redact/SpanPlan.h"

#include <algorithm>
#include <cmath>

std::uint64_t FramesOf(double ms, std::uint32_t rate) {
    // Halves round up: 20 ms at 11025 Hz is 220.5 frames and gives 221. Negative times give 0.
    return static_cast<std::uint64_t>(std::llround(std::max(0.0, ms) * rate / 1000.0));
}

PlannedMark KeepMark(const KeyMark& mark) {
    PlannedMark kept{mark.start, mark.end, mark.channel, std::nullopt};
    if (mark.press != nullptr) {
        // Copied, because the mark only points at its press.
        kept.press = *mark.press;
    }
    return kept;
}

RedactSpan MarkSpan(const KeyMark& mark, const RedactSettings& settings, std::uint32_t rate, std::uint64_t total) {
    const std::uint64_t guard = FramesOf(settings.guardMs, rate);
    RedactSpan span;
    // Compared first because the subtraction is unsigned: with a guard of 160 frames, a mark 100
    // to 900 becomes 0 to 1060.
    span.startFrame = mark.start > guard ? mark.start - guard : 0;
    span.endFrame = mark.end + guard;
    if (settings.trimMs > 0 && mark.press != nullptr) {
        const std::uint64_t trim = FramesOf(settings.trimMs, rate);
        // The trim replaces the guard at the end: with 40 frames, a press ending at 900 is masked
        // up to 860. A trim longer than the press leaves an empty span, which PlanSpans drops.
        span.endFrame = std::max(span.startFrame, mark.end > trim ? mark.end - trim : 0);
    }
    if (total > 0) {
        span.endFrame = std::min(span.endFrame, total);
        span.startFrame = std::min(span.startFrame, span.endFrame);
    }
    span.channel = settings.onlyKeyChannel ? mark.channel + 1 : 0;
    if (mark.press != nullptr) {
        span.keys = std::string(1, mark.press->key);
    }
    span.suspect = mark.press == nullptr;
    return span;
}

namespace {

struct Planned {
    RedactSpan span;
    const PlannedMark* mark;
};

// The overlap is strict, so a key pressed again exactly where its last press ended counts as a
// second key.
bool SameKey(const CKeyPress& a, const CKeyPress& b) {
    return a.key == b.key && b.startFrame < a.endFrame && a.startFrame < b.endFrame;
}

// Joins spans that overlap on the same channel. A key heard on two channels at once (one
// press leaking into the other channel) is one key of the span, not two.
std::vector<RedactSpan> Join(std::vector<Planned>& all) {
    // With each channel's spans together and by start, a span need only be compared with the last
    // joined one.
    std::stable_sort(all.begin(), all.end(), [](const Planned& a, const Planned& b) {
        return a.span.channel != b.span.channel ? a.span.channel < b.span.channel
                                                : a.span.startFrame < b.span.startFrame;
    });
    std::vector<RedactSpan> joined;
    const CKeyPress* lastPress = nullptr; // the last press named in the last span
    for (Planned& p : all) {
        RedactSpan* last = joined.empty() ? nullptr : &joined.back();
        const CKeyPress* press = p.mark->press ? &*p.mark->press : nullptr;
        if (last != nullptr && last->channel == p.span.channel && p.span.startFrame <= last->endFrame) {
            last->endFrame = std::max(last->endFrame, p.span.endFrame);
            // Joined spans may still hold two presses: with a guard of 160, a 5 at 1000 to 1800
            // and another at 1900 to 2700 overlap only by their guards and give "55".
            if (press != nullptr && (lastPress == nullptr || !SameKey(*lastPress, *press))) {
                last->keys += p.span.keys;
            }
            last->suspect = last->suspect && p.span.suspect;
        } else {
            joined.push_back(std::move(p.span));
            // Otherwise a span opened by a suspect would compare its first press with one from the
            // span before.
            lastPress = nullptr;
        }
        if (press != nullptr) {
            lastPress = press;
        }
    }
    std::stable_sort(joined.begin(), joined.end(), [](const RedactSpan& a, const RedactSpan& b) {
        return a.startFrame != b.startFrame ? a.startFrame < b.startFrame : a.channel < b.channel;
    });
    return joined;
}

} // namespace

std::vector<RedactSpan> PlanSpans(const std::vector<PlannedMark>& marks, const RedactSettings& settings,
                                  std::uint32_t rate, std::uint64_t total) {
    std::vector<Planned> all;
    for (const PlannedMark& mark : marks) {
        const KeyMark view{mark.start, mark.end, mark.channel, mark.press ? &*mark.press : nullptr};
        RedactSpan span = MarkSpan(view, settings, rate, total);
        if (span.endFrame > span.startFrame) {
            // Points into the caller's marks, which must stay unchanged until Join returns.
            all.push_back({std::move(span), &mark});
        }
    }
    return Join(all);
}
