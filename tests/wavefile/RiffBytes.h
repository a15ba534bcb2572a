#pragma once
// Builds RIFF files as byte vectors, so each test states its file in a line or two.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace riffbytes {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        Append(out, part);
    }
    return out;
}

inline Bytes Le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

inline Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

inline Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A chunk with its true size, padded to even length.
inline Bytes Chunk(std::string_view id, const Bytes& data) {
    Bytes out = Text(id);
    Append(out, Le32(static_cast<std::uint32_t>(data.size())));
    Append(out, data);
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// A chunk header stating any size, followed by whatever bytes are given.
inline Bytes RawChunk(std::string_view id, std::uint32_t statedSize, const Bytes& data) {
    Bytes out = Text(id);
    Append(out, Le32(statedSize));
    Append(out, data);
    return out;
}

inline Bytes Riff(std::string_view form, const Bytes& body) {
    Bytes out = Text("RIFF");
    Append(out, Le32(static_cast<std::uint32_t>(4 + body.size())));
    Append(out, Text(form));
    Append(out, body);
    return out;
}

// The 16 bytes of a PCM format, then extraBytes more (zeros) to make a longer "fmt " chunk.
inline Bytes PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                       std::size_t extraBytes = 0) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    Bytes out = Le16(1);
    Append(out, Le16(channels));
    Append(out, Le32(rate));
    Append(out, Le32(rate * align));
    Append(out, Le16(align));
    Append(out, Le16(bits));
    out.resize(out.size() + extraBytes, 0);
    return out;
}

// Sample bytes 0, 1, 2, ... (mod 251, so runs never line up with powers of two).
inline Bytes Ramp(std::size_t n, std::uint8_t start = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>((start + i) % 251);
    }
    return out;
}

// A plain PCM wave file: "fmt " then "data".
inline Bytes PcmWave(const Bytes& samples, std::uint16_t bits = 16, std::uint16_t channels = 2,
                     std::uint32_t rate = 8000) {
    Bytes body = Chunk("fmt ", PcmFormat(channels, rate, bits));
    Append(body, Chunk("data", samples));
    return Riff("WAVE", body);
}

} // namespace riffbytes
