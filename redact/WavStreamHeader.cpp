#include "redact/WavStreamHeader.h"

#include "wavefile/ChannelLimit.h"

#include <cstring>

namespace {

constexpr std::size_t kMaxHeader = 1 << 20; // chunks before the samples that a stream may bring

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Appends exactly count bytes to header; false at an early end.
bool Take(const std::function<std::size_t(std::uint8_t*, std::size_t)>& read, std::vector<std::uint8_t>& header,
          std::size_t count) {
    const std::size_t at = header.size();
    header.resize(at + count);
    for (std::size_t have = 0; have < count;) {
        const std::size_t got = read(header.data() + at + have, count - have);
        if (got == 0) {
            return false;
        }
        have += got;
    }
    return true;
}

std::string TakeFormat(const std::uint8_t* fmt, std::uint32_t size, WavStreamFormat& format) {
    if (size < 16) {
        return "a WAV format chunk too short";
    }
    std::uint16_t tag = Le16(fmt);
    const std::uint16_t bits = Le16(fmt + 14);
    if (tag == 0xFFFE && size >= 26) {
        tag = Le16(fmt + 24); // the first two bytes of the subformat's GUID
    }
    format.channels = Le16(fmt + 2);
    format.rate = Le32(fmt + 4);
    if (tag == 1 && bits == 16) {
        format.format = RawFormat::S16le;
    } else if (tag == 1 && bits == 8) {
        format.format = RawFormat::U8;
    } else if (tag == 3 && bits == 32) {
        format.format = RawFormat::F32le;
    } else if (tag == 7 && bits == 8) {
        format.format = RawFormat::Mulaw;
    } else if (tag == 6 && bits == 8) {
        format.format = RawFormat::Alaw;
    } else {
        return "a WAV stream of format " + std::to_string(tag) + ", " + std::to_string(bits) +
               " bits (8/16-bit PCM, 32-bit float, mu-law or A-law only)";
    }
    if (format.channels < 1 || format.rate == 0) {
        return "a WAV stream without channels or rate";
    }
    if (format.channels > kMaxChannels) {
        return TooManyChannels(format.channels);
    }
    return {};
}

} // namespace

std::string ReadWavStreamHeader(const std::function<std::size_t(std::uint8_t*, std::size_t)>& read,
                                std::vector<std::uint8_t>& header, WavStreamFormat& format) {
    header.clear();
    if (!Take(read, header, 12) || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 8, "WAVE", 4) != 0) {
        return "not a WAV stream (headerless samples need --rate R, with --format and --channels)";
    }
    bool haveFormat = false;
    for (;;) {
        const std::size_t at = header.size();
        if (!Take(read, header, 8)) {
            return "the WAV stream ends before its samples";
        }
        const std::uint32_t size = Le32(header.data() + at + 4);
        if (std::memcmp(header.data() + at, "data", 4) == 0) {
            return haveFormat ? std::string() : "a WAV stream without a format chunk before its samples";
        }
        const std::size_t body = std::size_t{size} + (size & 1); // in 32 bits 0xFFFFFFFF + 1 would be 0
        if (header.size() + body > kMaxHeader) {
            return "a WAV stream with more than 1 MB before its samples";
        }
        if (!Take(read, header, body)) {
            return "the WAV stream ends before its samples";
        }
        if (std::memcmp(header.data() + at, "fmt ", 4) == 0) {
            if (std::string reason = TakeFormat(header.data() + at + 8, size, format); !reason.empty()) {
                return reason;
            }
            haveFormat = true;
        }
    }
}
