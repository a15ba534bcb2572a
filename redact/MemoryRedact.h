#pragma once
// Redaction of samples in memory: interleaved frames in, a masked copy (or the same frames,
// masked in place) and the spans out. The plain entry point for bindings and tests.
//
// Any thread; nothing shared. The frames must not change while a call reads them.
#include "redact/RedactTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct RedactReport {
    std::vector<RedactSpan> spans; // the spans of validated presses
    std::size_t presses = 0;       // validated presses found, every channel
    std::size_t suspects = 0;      // further spans masked that no validated press explains
    std::vector<RedactSpan> masked; // every span masked (spans widened by other rules, suspects), by start
    std::string error;       // empty, or why nothing was done (a bad rate or shape)
};

struct RedactedSamples : RedactReport {
    std::vector<std::int16_t> samples; // the same frames, masked
};

RedactedSamples RedactSamples(const std::int16_t* frames, std::size_t count, int channels, std::uint32_t rate,
                              const RedactSettings& settings);

// The keys are found in a first pass over the frames and masked in a second, so the frames may
// be the caller's own buffer; on an error they are left as they were. Floating-point frames run
// -1..1 and are judged as the 16-bit samples the sound-file readers would make of them; every
// value outside the spans stays exactly as it was.
RedactReport RedactInPlace(std::int16_t* frames, std::size_t count, int channels, std::uint32_t rate,
                           const RedactSettings& settings);
RedactReport RedactInPlace(double* frames, std::size_t count, int channels, std::uint32_t rate,
                           const RedactSettings& settings);
