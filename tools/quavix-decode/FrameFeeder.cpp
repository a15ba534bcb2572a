/*
 * Cuts a byte stream into whole frames and passes them to the detector in pieces of at most
 * kFramesPerCall. Feed joins a frame split between two calls in m_Partial, and FeedWhole either
 * passes 16-bit stereo through untouched or has Convert fill m_Stereo first. Order matters: the
 * bytes kept from one call are the start of the next call's first frame.
 */
#include "FrameFeeder.h"

#include <algorithm>
#include <cstring>

namespace {

// Frames per OnData call: large enough that the call costs nothing, small enough for the cache.
constexpr std::size_t kFramesPerCall = 16384;

// Unsigned 8-bit PCM has its zero at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
std::int16_t Widen(std::uint8_t v) {
    return static_cast<std::int16_t>((v - 128) * 256);
}

// Copied because p may be at an odd address; the bytes are taken in the machine's own order.
std::int16_t Load16(const std::uint8_t* p) {
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

CFrameFeeder::CFrameFeeder(CInGoerzel& detector, int channels, int bits)
    : m_Detector(detector), m_Channels(channels), m_Bits(bits),
      m_FrameBytes(static_cast<std::size_t>(channels * bits / 8)) {
    m_Stereo.resize(kFramesPerCall * 2);
}

void CFrameFeeder::Feed(const std::uint8_t* bytes, std::size_t count) {
    // With 4-byte frames, a call of 6 bytes feeds one frame and keeps 2; a next call of 2
    // completes the second.
    if (m_PartialBytes > 0) {
        const std::size_t take = std::min(m_FrameBytes - m_PartialBytes, count);
        std::memcpy(m_Partial + m_PartialBytes, bytes, take);
        m_PartialBytes += take;
        bytes += take;
        count -= take;
        if (m_PartialBytes < m_FrameBytes) {
            return;
        }
        FeedWhole(m_Partial, 1);
        m_PartialBytes = 0;
    }
    const std::size_t frames = count / m_FrameBytes;
    FeedWhole(bytes, frames);
    m_PartialBytes = count - frames * m_FrameBytes;
    // Less than one frame is left here, at most 3 bytes, so m_Partial is large enough.
    std::memcpy(m_Partial, bytes + frames * m_FrameBytes, m_PartialBytes);
}

void CFrameFeeder::FeedWhole(const std::uint8_t* bytes, std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, kFramesPerCall);
        if (m_Channels == 2 && m_Bits == 16) {
            m_Detector.OnData(bytes, static_cast<std::int32_t>(n * 4)); // already the device's layout
        } else {
            Convert(bytes, n);
            // The next piece overwrites m_Stereo, so the detector must be done with it when OnData
            // returns.
            m_Detector.OnData(m_Stereo.data(), static_cast<std::int32_t>(n * 4));
        }
        m_Frames += n;
        bytes += n * m_FrameBytes;
        frames -= n;
    }
}

void CFrameFeeder::Convert(const std::uint8_t* bytes, std::size_t frames) {
    std::int16_t* out = m_Stereo.data();
    if (m_Bits == 16) { // mono
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = out[2 * i + 1] = Load16(bytes + 2 * i);
        }
    } else if (m_Channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = out[2 * i + 1] = Widen(bytes[i]);
        }
    } else {
        // Left and right already alternate, so the samples are widened one by one.
        for (std::size_t i = 0; i < frames * 2; ++i) {
            out[i] = Widen(bytes[i]);
        }
    }
}
