#pragma once
// From presses to the spans to mask: each press widened by the guard on both sides, kept
// within the sound, and overlapping spans joined (across the channels unless only the key's
// channel is masked).
//
// Any thread; no shared state.
#include "detector/KeyPress.h"
#include "redact/RedactTypes.h"

#include <cstdint>
#include <vector>

// The frames of a span of one press: [start, end) widened by the guard, the trim test hook
// applied, within [0, total) (total 0: no end known yet).
RedactSpan PressSpan(const CKeyPress& press, const RedactSettings& settings, std::uint32_t rate,
                     std::uint64_t total);
// Every press of every channel (presses[c] for channel c + 1) as spans sorted by start, then channel.
std::vector<RedactSpan> PlanSpans(const std::vector<std::vector<CKeyPress>>& presses, const RedactSettings& settings,
                                  std::uint32_t rate, std::uint64_t total);
// Frames of ms milliseconds at rate, rounded.
std::uint64_t FramesOf(double ms, std::uint32_t rate);
