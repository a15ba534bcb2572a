#pragma once
// The sample rates that keys are made and recognised at, and the one way the tools name them.
// The highest tone, 1633 Hz, needs at least 4000 Hz; above 384000 Hz no sound system delivers.
//
// Threads: any; constants only.
#include <cstdint>
#include <string>

constexpr std::uint32_t kMinSampleRate = 4000;
constexpr std::uint32_t kMaxSampleRate = 384000;

constexpr bool IsSampleRate(std::uint32_t rate) {
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

// The end of every message about a rate out of range: "sample rates from 4000 to 384000 Hz only".
inline std::string SampleRateRange() {
    return "sample rates from " + std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) +
           " Hz only";
}
