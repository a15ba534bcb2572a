#pragma once
// From what the rules call keys to the spans to mask: each stretch widened by the guard on
// both sides, kept within the sound, and overlapping spans joined (across the channels unless
// only the key's channel is masked). A span names the validated presses inside it; a span
// without one is a suspect, masked because another rule calls it a key.
//
// Any thread; no shared state.
#include "detector/KeyPress.h"
#include "redact/KeyWatch.h"
#include "redact/RedactTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

// A mark kept beyond the call that gave it.
struct PlannedMark {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    int channel = 0;                 // 0-based
    std::optional<CKeyPress> press;  // none: a suspect
};

PlannedMark KeepMark(const KeyMark& mark);
// The frames of the span of one mark: [start, end) widened by the guard (a validated press with
// the trim test hook applied), within [0, total) (total 0: no end known yet), on the mark's
// channel alone (c + 1) or on all (0) as the settings say; its key when it is a press.
RedactSpan MarkSpan(const KeyMark& mark, const RedactSettings& settings, std::uint32_t rate, std::uint64_t total);
// Every mark as spans sorted by start, then channel.
std::vector<RedactSpan> PlanSpans(const std::vector<PlannedMark>& marks, const RedactSettings& settings,
                                  std::uint32_t rate, std::uint64_t total);
// Frames of ms milliseconds at rate, rounded.
std::uint64_t FramesOf(double ms, std::uint32_t rate);
