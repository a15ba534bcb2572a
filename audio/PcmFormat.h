#pragma once
#include "platform/WaveFormat.h"

#include <cstdint>

// The PCM format of a device's stream, in the standard 18-byte wave format layout.
struct CPcmFormat : WAVEFORMATEX {
    // 44100 Hz, 2 channels, 16 bits.
    CPcmFormat();
    // Format tag 1; block alignment (bits / 8) * channels kept to 16 bits; bytes per second
    // = block alignment * rate; extra size 0.
    void Set(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);
};
static_assert(sizeof(CPcmFormat) == 18, "CPcmFormat keeps the wave format layout");
