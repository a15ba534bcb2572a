#pragma once
// Hands PCM of any layout quavix-decode reads (8 or 16 bits, mono or stereo) to the detector as
// the 16-bit stereo frames that a capture device delivers, converting in a reused buffer.
//
// Threads: one thread, the one that feeds the detector.
#include "detector/InGoerzel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CFrameFeeder {
public:
    // channels 1 or 2, bits 8 or 16.
    CFrameFeeder(CInGoerzel& detector, int channels, int bits);

    // Takes the bytes in order; a frame cut at the end waits for the next call.
    void Feed(const std::uint8_t* bytes, std::size_t count);
    // Frames handed to the detector so far.
    std::uint64_t Frames() const { return m_Frames; }

private:
    void FeedWhole(const std::uint8_t* bytes, std::size_t frames);
    void Convert(const std::uint8_t* bytes, std::size_t frames);

    CInGoerzel& m_Detector;
    int m_Channels;
    int m_Bits;
    std::size_t m_FrameBytes;
    std::uint8_t m_Partial[4] = {};
    std::size_t m_PartialBytes = 0;
    std::vector<std::int16_t> m_Stereo;
    std::uint64_t m_Frames = 0;
};
