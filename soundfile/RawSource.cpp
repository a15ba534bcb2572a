/*
 * Turns headerless bytes into 16-bit samples. CRawSource::Read collects bytes from the stream
 * until a whole frame is there, hands the whole frames to DecodeRawSamples and keeps the bytes of
 * a cut frame for the next call. The kFormats table ties each format to its name and sample size,
 * and the lookups by name and by format both go through it.
 */
#include "soundfile/RawSource.h"

#include "soundfile/SampleScale.h"
#include "soundfile/ReadSome.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Named {
    const char* name;
    RawFormat format;
    std::size_t bytes;
};
// RawFormatNames repeats these names in a text of its own, so a new format has to be added in both
// places.
constexpr Named kFormats[] = {{"s16le", RawFormat::S16le, 2}, {"s16be", RawFormat::S16be, 2},
                              {"u8", RawFormat::U8, 1},       {"s8", RawFormat::S8, 1},
                              {"mulaw", RawFormat::Mulaw, 1}, {"alaw", RawFormat::Alaw, 1},
                              {"f32le", RawFormat::F32le, 4}};

const Named& Entry(RawFormat format) {
    // The search result is used without a check for the end, so each RawFormat value must have its
    // row in kFormats.
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [format](const Named& n) { return n.format == format; });
}

std::int16_t FromFloat(const std::uint8_t* p) {
    // Put together by shifts, the bits come out right whatever the byte order of the machine;
    // memcpy then reinterprets them as a float without breaking the aliasing rules.
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return FloatToSample16(static_cast<double>(v));
}

} // namespace

std::optional<RawFormat> RawFormatByName(std::string_view name) {
    for (const Named& n : kFormats) {
        if (name == n.name) {
            return n.format;
        }
    }
    return std::nullopt;
}

const char* RawFormatNames() {
    return "s16le|s16be|u8|s8|mulaw|alaw|f32le";
}

std::int16_t MulawToLinear(std::uint8_t code) {
    // Mu-law codes travel inverted. 0xFF becomes u = 0 and gives (0x84 << 0) - 0x84 = 0; 0x00
    // becomes u = 0xFF and gives ((120 + 132) << 7) - 132 = 32124, negative because the sign bit
    // is set.
    const int u = ~code & 0xFF;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

std::int16_t AlawToLinear(std::uint8_t code) {
    // A-law inverts every other bit, and here a set sign bit means positive, the reverse of
    // mu-law. 0xD5 becomes 0x80 and gives 8, since there is no code for zero; 0x2A becomes 0x7F
    // and gives -((240 + 264) << 6) = -32256.
    const int a = code ^ 0x55;
    const int exponent = (a & 0x70) >> 4;
    int magnitude = (a & 0x0F) << 4;
    magnitude = exponent == 0 ? magnitude + 8 : (magnitude + 0x108) << (exponent - 1);
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

// The bytes in first count as held from the start, so they are decoded ahead of what the stream
// gives.
CRawSource::CRawSource(std::FILE* in, RawFormat format, std::uint32_t rate, int channels, std::string_view first)
    : m_In(in), m_Format(format), m_Rate(rate), m_Channels(channels), m_SampleBytes(RawSampleBytes(format)),
      m_Bytes(first.begin(), first.end()), m_Held(first.size()) {}

std::size_t CRawSource::Read(std::int16_t* samples, std::size_t frames) {
    const std::size_t frameBytes = m_SampleBytes * static_cast<std::size_t>(m_Channels);
    m_Bytes.resize(std::max(frames * frameBytes, m_Held));
    // A pipe gives what it has: wait only until one whole frame is there, so that a live pipe's
    // sound is decoded as it comes; a cut frame waits at m_Bytes' start for the rest.
    std::size_t have = m_Held;
    while (have < frameBytes) {
        const std::size_t got = ReadSome(m_In, m_Bytes.data() + have, m_Bytes.size() - have, m_Failed);
        if (got == 0) {
            break;
        }
        have += got;
    }
    // ReadSome sets m_Failed and does not clear it, so after one failure every later call returns
    // 0 as well.
    if (m_Failed) {
        m_Error = "read error";
        return 0;
    }
    const std::size_t whole = have / frameBytes; // a frame cut at the very end is dropped
    DecodeRawSamples(m_Format, m_Bytes.data(), samples, whole * static_cast<std::size_t>(m_Channels));
    m_Held = have - whole * frameBytes;
    // With no whole frame, source and target are the same bytes, which memmove allows and memcpy
    // does not.
    std::memmove(m_Bytes.data(), m_Bytes.data() + whole * frameBytes, m_Held);
    return whole;
}

// count is in samples, not frames: the caller multiplies by the channels.
void DecodeRawSamples(RawFormat format, const std::uint8_t* p, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        switch (format) {
        case RawFormat::S16le:
            out[i] = static_cast<std::int16_t>(p[2 * i] | p[2 * i + 1] << 8);
            break;
        case RawFormat::S16be:
            out[i] = static_cast<std::int16_t>(p[2 * i] << 8 | p[2 * i + 1]);
            break;
        case RawFormat::U8:
            // Silence lies at 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
            out[i] = static_cast<std::int16_t>((p[i] - 128) * 256);
            break;
        case RawFormat::S8:
            out[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(p[i]) * 256);
            break;
        case RawFormat::Mulaw:
            out[i] = MulawToLinear(p[i]);
            break;
        case RawFormat::Alaw:
            out[i] = AlawToLinear(p[i]);
            break;
        case RawFormat::F32le:
            out[i] = FromFloat(p + 4 * i);
            break;
        }
    }
}

const char* RawFormatName(RawFormat format) {
    return Entry(format).name;
}

std::size_t RawSampleBytes(RawFormat format) {
    return Entry(format).bytes;
}

std::string CRawSource::Describe() const {
    return std::string("raw ") + RawFormatName(m_Format);
}
