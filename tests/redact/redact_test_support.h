#pragma once
// Helpers of the key masker's in-process tests: levels and where two sounds differ.
#include "tests/support/CallRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace redact_test {

// RMS of frames [begin, end) of channel c in dBFS (0 dBFS: full scale), -200 for silence.
inline double RmsDbfs(const std::vector<std::int16_t>& frames, int channels, int c, std::uint64_t begin,
                      std::uint64_t end) {
    double sum = 0;
    for (std::uint64_t f = begin; f < end; ++f) {
        const double v = frames[f * static_cast<std::uint64_t>(channels) + static_cast<std::uint64_t>(c)] / 32768.0;
        sum += v * v;
    }
    const double mean = end > begin ? sum / static_cast<double>(end - begin) : 0;
    return mean > 0 ? 10.0 * std::log10(mean) : -200.0;
}

// The largest distance, in frames, of a changed sample from the nearest tone (0 inside one).
inline std::uint64_t FarthestChange(const std::vector<std::int16_t>& in, const std::vector<std::int16_t>& out,
                                    int channels, const std::vector<quavix::test::ToneSpan>& tones) {
    std::uint64_t farthest = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == out[i]) {
            continue;
        }
        const std::uint64_t f = i / static_cast<std::size_t>(channels);
        std::uint64_t nearest = UINT64_MAX;
        for (const auto& t : tones) {
            const std::uint64_t d = f < t.begin ? t.begin - f : (f >= t.end ? f - t.end + 1 : 0);
            nearest = std::min(nearest, d);
        }
        farthest = std::max(farthest, nearest);
    }
    return farthest;
}

// The tones, and the stretches masked as suspects (another rule called them a key: a tone the
// validator refused, or the detector's plain rule on speech), where a change is expected too.
template <typename Span>
std::vector<quavix::test::ToneSpan> TonesAndSuspects(const std::vector<quavix::test::ToneSpan>& tones,
                                                     const std::vector<Span>& masked) {
    std::vector<quavix::test::ToneSpan> all = tones;
    for (const Span& s : masked) {
        if (s.suspect) {
            all.push_back({static_cast<std::size_t>(s.startFrame), static_cast<std::size_t>(s.endFrame)});
        }
    }
    return all;
}

// The detector's plain rule places a key to its block (25.5 ms) and decides every third of a
// block: its spans reach that much farther from a tone than the guard.
inline constexpr double kPlainReachMs = 34.0;

} // namespace redact_test
