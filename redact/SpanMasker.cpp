/*
 * Overwrites the masked samples of a block in place. The constructor encodes silence once and
 * notes whether its bytes are all alike; Apply then clips each span to the block and either clears
 * whole frames at once, copies the stored silence sample by sample, or encodes noise from
 * FillValue. Nothing is kept between calls, so a span crossing several blocks is simply passed
 * again with each of them.
 */
#include "redact/SpanMasker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A uniform value in [-1, 1) from a frame and channel: the noise is the same however the
// sound is cut into blocks.
double Uniform(std::uint64_t frame, int channel) {
    // The factor 16 gives each pair of frame and channel its own input for channels 0 to 15. The
    // unsigned arithmetic wraps, which the mixing below relies on.
    std::uint64_t z = frame * 16 + static_cast<std::uint64_t>(channel) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 53 bits, which a double holds exactly, are scaled by 2 / 2^53 to [0, 2) and shifted
    // down by 1.
    return static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

} // namespace

CSpanMasker::CSpanMasker(SampleCoding coding, int channels, RedactFill fill)
    : m_Coding(coding), m_Channels(channels), m_Fill(fill), m_SampleBytes(SampleBytes(coding)) {
    EncodeSample(m_Coding, 0.0, m_Silence);
    // A one-byte coding leaves an empty range here, which counts as uniform.
    m_UniformSilence = std::all_of(m_Silence + 1, m_Silence + m_SampleBytes, [&](std::uint8_t b) { return b == m_Silence[0]; });
}

double CSpanMasker::FillValue(const MaskSpan& span, std::uint64_t frame, int channel) const {
    if (m_Fill == RedactFill::Silence) {
        return 0.0;
    }
    const auto c = static_cast<std::size_t>(channel);
    const double rms = c < span.noiseRms.size() ? span.noiseRms[c] : 0.0;
    // Uniform noise between -a and a has an RMS of a / sqrt(3), so an RMS of 0.01 needs peaks of
    // about 0.0173.
    return rms * std::sqrt(3.0) * Uniform(frame, channel); // uniform noise of that RMS
}

std::uint64_t CSpanMasker::Apply(std::uint8_t* frames, std::uint64_t firstFrame, std::size_t count,
                                 const std::vector<MaskSpan>& spans) const {
    const std::uint64_t end = firstFrame + count;
    const std::size_t frameBytes = m_SampleBytes * static_cast<std::size_t>(m_Channels);
    std::uint64_t written = 0;
    for (const MaskSpan& span : spans) {
        // In a block of 500 frames from frame 1000, a span 1400 to 1600 is written from 1400 to
        // 1500, starting 400 frames into the buffer.
        const std::uint64_t from = std::max(span.startFrame, firstFrame);
        const std::uint64_t to = std::min(span.endFrame, end);
        if (from >= to) {
            continue;
        }
        // From the 1-based channel to a half-open 0-based range: channel 2 gives 1 to 2. A channel
        // the sound does not have gives an empty or reversed range, hence the max(0, ...) in the
        // count.
        const int c0 = span.channel == 0 ? 0 : span.channel - 1;
        const int c1 = span.channel == 0 ? m_Channels : std::min(span.channel, m_Channels);
        std::uint8_t* first = frames + (from - firstFrame) * frameBytes;
        written += (to - from) * static_cast<std::uint64_t>(std::max(0, c1 - c0));
        if (m_Fill == RedactFill::Silence && m_UniformSilence && c0 == 0 && c1 == m_Channels) {
            std::memset(first, m_Silence[0], static_cast<std::size_t>(to - from) * frameBytes); // whole frames
            continue;
        }
        for (std::uint64_t f = from; f < to; ++f) {
            std::uint8_t* frame = first + (f - from) * frameBytes;
            for (int c = c0; c < c1; ++c) {
                std::uint8_t* sample = frame + static_cast<std::size_t>(c) * m_SampleBytes;
                if (m_Fill == RedactFill::Silence) {
                    std::memcpy(sample, m_Silence, m_SampleBytes);
                } else {
                    EncodeSample(m_Coding, FillValue(span, f, c), sample);
                }
            }
        }
    }
    return written;
}
