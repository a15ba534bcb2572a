#pragma once
// Redaction of samples in memory: interleaved 16-bit frames in, a masked copy and the spans
// out. The plain entry point for bindings and tests.
//
// Any thread; nothing shared.
#include "redact/RedactTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct RedactedSamples {
    std::vector<std::int16_t> samples; // the same frames, masked
    std::vector<RedactSpan> spans;
    std::size_t presses = 0;           // validated presses found, every channel
    std::string error;                 // empty, or why nothing was done (a bad rate or shape)
};

RedactedSamples RedactSamples(const std::int16_t* frames, std::size_t count, int channels, std::uint32_t rate,
                              const RedactSettings& settings);
