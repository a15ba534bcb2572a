#pragma once
// The signal of the simulation's real-time capture: a cycle of telephone keys (each a pair of a
// row and a column tone, then a pause), or silence. Lets the program run with no sound card.
#include "platform/WaveFormat.h"

#include <cstdint>
#include <string>

class CSimulatedSignal {
public:
    // keys: the cycle, e.g. "123A"; characters that are not keys are skipped; none: silence.
    CSimulatedSignal(const WAVEFORMATEX& format, const std::string& keys);

    // Fills bytes (whole frames) with the next stretch of the signal, the same sample in every
    // channel. No lock, no allocation. Integer PCM of 8, 16, 24 or 32 bits; other formats get
    // silence.
    void Generate(std::uint8_t* out, std::uint32_t bytes);

    static constexpr double kToneSeconds = 0.12;
    static constexpr double kPauseSeconds = 0.12;
    static constexpr double kToneLevel = 0.3; // of full scale, for each of the two tones

private:
    double NextSample();
    void WriteSample(std::uint8_t* out, std::uint32_t bytes, double value) const;

    WAVEFORMATEX m_Format;
    std::string m_Keys; // checked at construction: keys only
    std::uint64_t m_Frame = 0;
};
