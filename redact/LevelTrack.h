#pragma once
// The level of the sound before a span, for comfort noise: the RMS of each channel over blocks
// of 20 ms, and from them the background level (the quietest block of the half second before
// a frame), which speech pauses bring down to the line's noise.
//
// Threads: one thread at a time; no lock.
#include <cstddef>
#include <cstdint>
#include <vector>

class CLevelTrack {
public:
    CLevelTrack(int channels, std::uint32_t rate);

    // Interleaved 16-bit frames following the ones taken before.
    void Take(const std::int16_t* frames, std::size_t count);
    // The background RMS (full scale 1.0) of channel c (0-based) before frame; a quiet -60 dBFS
    // when no block before it is known.
    double BackgroundRms(int c, std::uint64_t frame) const;
    // Drops the blocks that end before frame (a stream keeps only the recent ones).
    void Forget(std::uint64_t frame);

    static constexpr double kBlockMs = 20.0;
    static constexpr double kLookBackMs = 500.0;

private:
    int m_Channels;
    std::uint64_t m_BlockLen;
    std::uint64_t m_LookBackBlocks;
    std::uint64_t m_FirstBlock = 0;       // the block index of m_Rms' first entry
    std::vector<float> m_Rms;             // per finished block, channels interleaved
    std::vector<double> m_Sums;           // sums of squares of the block in progress
    std::uint64_t m_InBlock = 0;          // frames of the block in progress
};
