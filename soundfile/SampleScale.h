#pragma once
// How a float sample (full scale 1.0) becomes a 16-bit one for the detector: multiplied by
// 32767, rounded to the nearest integer, clipped to -32768..32767; NaN gives 0. A 32-bit
// integer sample (full scale 2^31) is rounded to the nearest 16-bit value and clipped.
//
// Threads: any; no state.
#include <algorithm>
#include <cmath>
#include <cstdint>

inline std::int16_t FloatToSample16(double v) {
    const double scaled = std::nearbyint(v * 32767.0);
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

inline std::int16_t Int32ToSample16(std::int32_t v) {
    const std::int64_t rounded = (static_cast<std::int64_t>(v) + 32768) >> 16;
    return static_cast<std::int16_t>(std::min<std::int64_t>(rounded, 32767));
}
