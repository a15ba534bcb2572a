#include "redact/SpanPlan.h"

#include <algorithm>
#include <cmath>

std::uint64_t FramesOf(double ms, std::uint32_t rate) {
    return static_cast<std::uint64_t>(std::llround(std::max(0.0, ms) * rate / 1000.0));
}

RedactSpan PressSpan(const CKeyPress& press, const RedactSettings& settings, std::uint32_t rate,
                     std::uint64_t total) {
    const std::uint64_t guard = FramesOf(settings.guardMs, rate);
    RedactSpan span;
    span.startFrame = press.startFrame > guard ? press.startFrame - guard : 0;
    span.endFrame = press.endFrame + guard;
    if (settings.trimMs > 0) {
        const std::uint64_t trim = FramesOf(settings.trimMs, rate);
        span.endFrame = std::max(span.startFrame, press.endFrame > trim ? press.endFrame - trim : 0);
    }
    if (total > 0) {
        span.endFrame = std::min(span.endFrame, total);
        span.startFrame = std::min(span.startFrame, span.endFrame);
    }
    span.keys = std::string(1, press.key);
    return span;
}

namespace {

struct Planned {
    RedactSpan span;
    CKeyPress press;
};

// Joins spans that overlap on the same channel. A key heard on two channels at once (one
// press leaking into the other channel) is one key of the span, not two.
std::vector<RedactSpan> Join(std::vector<Planned>& all) {
    std::stable_sort(all.begin(), all.end(), [](const Planned& a, const Planned& b) {
        return a.span.channel != b.span.channel ? a.span.channel < b.span.channel
                                                : a.span.startFrame < b.span.startFrame;
    });
    std::vector<RedactSpan> joined;
    const CKeyPress* lastPress = nullptr;
    for (Planned& p : all) {
        RedactSpan* last = joined.empty() ? nullptr : &joined.back();
        if (last != nullptr && last->channel == p.span.channel && p.span.startFrame <= last->endFrame) {
            last->endFrame = std::max(last->endFrame, p.span.endFrame);
            const bool same = lastPress->key == p.press.key && p.press.startFrame < lastPress->endFrame &&
                              lastPress->startFrame < p.press.endFrame;
            if (!same) {
                last->keys += p.span.keys;
            }
        } else {
            joined.push_back(std::move(p.span));
        }
        lastPress = &p.press;
    }
    std::stable_sort(joined.begin(), joined.end(), [](const RedactSpan& a, const RedactSpan& b) {
        return a.startFrame != b.startFrame ? a.startFrame < b.startFrame : a.channel < b.channel;
    });
    return joined;
}

} // namespace

std::vector<RedactSpan> PlanSpans(const std::vector<std::vector<CKeyPress>>& presses, const RedactSettings& settings,
                                  std::uint32_t rate, std::uint64_t total) {
    std::vector<Planned> all;
    for (std::size_t c = 0; c < presses.size(); ++c) {
        for (const CKeyPress& press : presses[c]) {
            RedactSpan span = PressSpan(press, settings, rate, total);
            span.channel = settings.onlyKeyChannel ? static_cast<int>(c) + 1 : 0;
            if (span.endFrame > span.startFrame) {
                all.push_back({std::move(span), press});
            }
        }
    }
    return Join(all);
}
