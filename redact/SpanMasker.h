#pragma once
// Writes the fill over the masked frames of a block of stored samples and leaves every other
// byte as it is: silence (the coding's zero), or comfort noise at the background level the
// span was given.
//
// Any thread; no shared state. Apply allocates nothing.
#include "redact/RedactTypes.h"
#include "redact/SampleCoding.h"

#include <cstdint>
#include <vector>

struct MaskSpan {
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    int channel = 0;       // 0: every channel; 1, 2, ...: that one
    std::vector<double> noiseRms; // per channel (full scale 1.0), for the noise fill
};

class CSpanMasker {
public:
    CSpanMasker(SampleCoding coding, int channels, RedactFill fill);

    // frames: count interleaved frames, the first being frame firstFrame of the sound; spans
    // sorted by start. Returns the number of samples written.
    std::uint64_t Apply(std::uint8_t* frames, std::uint64_t firstFrame, std::size_t count,
                        const std::vector<MaskSpan>& spans) const;

private:
    double FillValue(const MaskSpan& span, std::uint64_t frame, int channel) const;

    SampleCoding m_Coding;
    int m_Channels;
    RedactFill m_Fill;
    std::size_t m_SampleBytes;
    std::uint8_t m_Silence[8] = {}; // the coding's zero
    bool m_UniformSilence = false;  // every byte of it alike: whole frames are one memset
};
