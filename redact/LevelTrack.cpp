/*
 * Adds up each channel's squared samples and, at every full block, turns the sums into one RMS per
 * channel. BackgroundRms takes the smallest of these over the finished blocks before a frame.
 * Forget trims the front of the list and moves m_FirstBlock along, so that block numbers still
 * count from the start of the sound.
 */
#include "redact/LevelTrack.h"

#include <algorithm>
#include <cmath>

CLevelTrack::CLevelTrack(int channels, std::uint32_t rate)
    : m_Channels(channels), m_BlockLen(std::max<std::uint64_t>(1, std::llround(rate * kBlockMs / 1000.0))),
      m_LookBackBlocks(static_cast<std::uint64_t>(kLookBackMs / kBlockMs)),
      m_Sums(static_cast<std::size_t>(channels), 0.0) {}

void CLevelTrack::Take(const std::int16_t* frames, std::size_t count) {
    const auto channels = static_cast<std::size_t>(m_Channels);
    for (std::size_t f = 0; f < count; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            const double v = frames[f * channels + c] / 32767.0;
            m_Sums[c] += v * v;
        }
        if (++m_InBlock == m_BlockLen) {
            for (std::size_t c = 0; c < channels; ++c) {
                m_Rms.push_back(static_cast<float>(std::sqrt(m_Sums[c] / static_cast<double>(m_BlockLen))));
                m_Sums[c] = 0;
            }
            m_InBlock = 0;
        }
    }
}

double CLevelTrack::BackgroundRms(int c, std::uint64_t frame) const {
    const auto channels = static_cast<std::uint64_t>(m_Channels);
    const std::uint64_t known = m_FirstBlock + m_Rms.size() / channels;
    const std::uint64_t end = std::min(known, frame / m_BlockLen); // blocks wholly before frame
    // At 8000 Hz a block is 160 frames and the look-back 25 blocks: frame 8100 lies in block 50,
    // so blocks 25 to 49 are searched.
    const std::uint64_t begin = std::max(m_FirstBlock, end > m_LookBackBlocks ? end - m_LookBackBlocks : 0);
    double quietest = -1;
    for (std::uint64_t b = begin; b < end; ++b) {
        const double rms = m_Rms[(b - m_FirstBlock) * channels + static_cast<std::uint64_t>(c)];
        quietest = quietest < 0 ? rms : std::min(quietest, rms);
    }
    // A negative value means that no block was in reach; a measured 0, digital silence, is
    // returned as it is.
    return quietest < 0 ? 0.001 : quietest;
}

void CLevelTrack::Forget(std::uint64_t frame) {
    const auto channels = static_cast<std::uint64_t>(m_Channels);
    // Blocks before this one may go, so a caller that will still ask about frames near it has to
    // pass a frame earlier by the look-back. With 25 look-back blocks, nothing is erased until
    // more than 100 can go at once.
    const std::uint64_t keepFrom = frame / m_BlockLen;
    const std::uint64_t known = m_FirstBlock + m_Rms.size() / channels;
    // Erase in large steps only, so that a stream does not move the vector at every block.
    if (keepFrom > m_FirstBlock + 4 * m_LookBackBlocks && keepFrom <= known) {
        const std::uint64_t drop = keepFrom - m_FirstBlock;
        m_Rms.erase(m_Rms.begin(), m_Rms.begin() + static_cast<std::ptrdiff_t>(drop * channels));
        m_FirstBlock = keepFrom;
    }
}
