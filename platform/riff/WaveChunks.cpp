/*
 * Walks the chunk headers at the start of a RIFF WAVE to find the format and the first sample
 * byte. Scan keeps no walk position: each call starts again at byte 12 and, when bytes run short,
 * sets how many it wants before returning More. The shape, length and marking methods use the data
 * position and size that Scan stores on Ready, so they come after it.
 */
#include "platform/riff/WaveChunks.h"

#include "platform/riff/LittleEndian.h"

#include <cstring>

namespace mmio {

namespace {

constexpr std::uint32_t kFormatBytes = 16; // format tag to bits per sample
constexpr std::uint32_t kExtensibleBytes = 26; // up to the subformat's first two bytes
constexpr std::uint16_t kExtensible = 0xFFFE;

bool Is(const std::uint8_t* at, const char (&id)[5]) {
    return std::memcmp(at, id, 4) == 0;
}

} // namespace

CWaveChunks::State CWaveChunks::Refuse(const char* why) {
    m_Refusal = why;
    return State::Refused;
}

void CWaveChunks::TakeFormat(const std::uint8_t* body, std::uint32_t size) {
    m_Format = WAVEFORMATEX{};
    m_Format.wFormatTag = LoadLe16(body);
    m_Format.nChannels = LoadLe16(body + 2);
    m_Format.nSamplesPerSec = LoadLe32(body + 4);
    m_Format.nAvgBytesPerSec = LoadLe32(body + 8);
    m_Format.nBlockAlign = LoadLe16(body + 12);
    m_Format.wBitsPerSample = LoadLe16(body + 14);
    m_Encoding = m_Format.wFormatTag;
    // A shorter extensible chunk keeps 0xFFFE as its encoding.
    if (m_Encoding == kExtensible && size >= kExtensibleBytes) {
        m_Encoding = LoadLe16(body + 24); // the first two bytes of the subformat's GUID
    }
    m_FormatSize = size;
}

CWaveChunks::State CWaveChunks::Scan(const std::uint8_t* bytes, std::size_t count) {
    m_Refusal.clear();
    m_Needed = 12;
    if (count < 12) {
        return State::More;
    }
    if (!Is(bytes, "RIFF") || !Is(bytes + 8, "WAVE")) {
        return State::NotWave;
    }
    m_RiffSize = LoadLe32(bytes + 4);
    bool haveFormat = false;
    for (std::uint64_t at = 12;;) {
        // Stops here only for the first chunk: a later one's header was already covered by the
        // next + 8 check of the chunk before.
        if (at + 8 > count) {
            m_Needed = static_cast<std::size_t>(at + 8);
            return State::More;
        }
        const std::uint32_t size = LoadLe32(bytes + at + 4);
        if (Is(bytes + at, "data")) {
            if (!haveFormat) {
                return Refuse("without a format chunk before its samples");
            }
            m_DataSize = size;
            m_DataAt = at + 8;
            return State::Ready;
        }
        // The chunk, its pad byte and the next chunk's header, all before the samples.
        const std::uint64_t next = at + 8 + std::uint64_t{size} + (size & 1U);
        // Tested before asking for more bytes, so Needed() never exceeds kMaxHeadBytes. A 16-byte
        // format chunk at 12 gives next = 12 + 8 + 16 = 36 and needs 44 bytes.
        if (next + 8 > kMaxHeadBytes) {
            return Refuse("with more than 1 MB before its samples");
        }
        if (next + 8 > count) {
            m_Needed = static_cast<std::size_t>(next + 8);
            return State::More;
        }
        if (Is(bytes + at, "fmt ")) {
            if (size < kFormatBytes) {
                return Refuse("with a format chunk too short");
            }
            TakeFormat(bytes + at + 8, size);
            haveFormat = true;
        }
        at = next;
    }
}

CWaveChunks::Shape CWaveChunks::ShapeIn(std::uint64_t length) const {
    // A size of 0 with nothing after the header falls through to Right, with no samples.
    if (m_DataSize == 0 && length > m_DataAt) {
        return Shape::Zero;
    }
    if (m_DataSize == kUnknownSize) {
        return Shape::Unknown;
    }
    return m_DataAt + m_DataSize > length ? Shape::Beyond : Shape::Right;
}

std::uint64_t CWaveChunks::SampleBytesIn(std::uint64_t length) const {
    if (ShapeIn(length) == Shape::Right) {
        return m_DataSize;
    }
    // With samples from 44 and a declared size of 1000, a 544-byte file is Beyond and yields 500.
    return length > m_DataAt ? length - m_DataAt : 0;
}

void CWaveChunks::MarkZeroSizesUnknown(std::uint8_t* bytes, std::size_t count) const {
    if (count >= 8 && LoadLe32(bytes + 4) == 0) {
        StoreLe32(bytes + 4, kUnknownSize);
    }
    // m_DataAt is 0 until a data chunk is found; the lower bound keeps the subtraction from
    // wrapping.
    if (m_DataAt >= 4 && m_DataAt <= count && LoadLe32(bytes + m_DataAt - 4) == 0) {
        StoreLe32(bytes + m_DataAt - 4, kUnknownSize);
    }
}

} // namespace mmio
