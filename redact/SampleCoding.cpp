/*
 * Encodes a value into the bytes of one stored sample. EncodeSample clips it and rounds it to 16
 * bits; the 16-bit, 8-bit and G.711 codings derive from that integer, while the wider ones start
 * again from the clipped value to keep its precision. G.711 is encoded by searching a table made
 * with its own decoder, so the two directions agree. SampleBytes must match the number of bytes
 * EncodeSample stores, because the masker steps from sample to sample by it.
 */
#include "redact/SampleCoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// The two arrays run in parallel, and value ascends, which the binary search in Nearest relies on.
struct CodeTable {
    std::array<std::int16_t, 256> value{}; // sorted decoded values
    std::array<std::uint8_t, 256> code{};  // the code of each
};

template <typename Decode>
CodeTable MakeTable(Decode decode) {
    std::array<std::uint8_t, 256> codes{};
    for (int i = 0; i < 256; ++i) {
        codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // Stable, so codes with equal values stay in code order: mu-law has two codes for 0, and the
    // lower one comes first, where lower_bound finds it.
    std::stable_sort(codes.begin(), codes.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return decode(a) < decode(b); });
    CodeTable table;
    for (std::size_t i = 0; i < 256; ++i) {
        table.code[i] = codes[i];
        table.value[i] = decode(codes[i]);
    }
    return table;
}

// The code whose value is nearest to v, from the project's own decoding tables.
std::uint8_t Nearest(const CodeTable& t, double v) {
    const auto above = std::lower_bound(t.value.begin(), t.value.end(), v,
                                        [](std::int16_t a, double b) { return a < b; });
    std::size_t i = static_cast<std::size_t>(above - t.value.begin());
    // A value above the whole table takes the last entry. A tie goes to the lower value: 0 lies 8
    // away from both -8 and 8 in A-law and becomes -8.
    if (i == t.value.size() || (i > 0 && v - t.value[i - 1] <= t.value[i] - v)) {
        i = i > 0 ? i - 1 : 0;
    }
    return t.code[i];
}

std::int16_t To16(double v) {
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(v * 32767.0), -32768.0, 32767.0));
}

// The nearest 8-bit value of a 16-bit one (8-bit samples widen as v * 256).
int To8(std::int16_t s) {
    // 32767 / 256 rounds to 128, which the clamp brings back to 127.
    return static_cast<int>(std::clamp(std::lround(s / 256.0), -128L, 127L));
}

} // namespace

SampleCoding CodingOf(RawFormat format) {
    switch (format) {
    case RawFormat::S16be:
        return SampleCoding::S16be;
    case RawFormat::U8:
        return SampleCoding::U8;
    case RawFormat::S8:
        return SampleCoding::S8;
    case RawFormat::Mulaw:
        return SampleCoding::Mulaw;
    case RawFormat::Alaw:
        return SampleCoding::Alaw;
    case RawFormat::F32le:
        return SampleCoding::F32le;
    case RawFormat::S16le:
        break;
    }
    return SampleCoding::S16le;
}

std::size_t SampleBytes(SampleCoding coding) {
    switch (coding) {
    case SampleCoding::U8:
    case SampleCoding::S8:
    case SampleCoding::Mulaw:
    case SampleCoding::Alaw:
        return 1;
    case SampleCoding::S16le:
    case SampleCoding::S16be:
        return 2;
    case SampleCoding::F32le:
    case SampleCoding::Int32:
    case SampleCoding::Float:
        return 4;
    case SampleCoding::Double:
        return 8;
    }
    return 2;
}

void EncodeSample(SampleCoding coding, double value, std::uint8_t* out) {
    // The first call builds both tables whatever its coding, so constructing a CSpanMasker already
    // pays for them.
    static const CodeTable mulaw = MakeTable(MulawToLinear);
    static const CodeTable alaw = MakeTable(AlawToLinear);
    const double v = std::clamp(value, -1.0, 1.0);
    const std::int16_t s = To16(v);
    switch (coding) {
    case SampleCoding::S16le:
        out[0] = static_cast<std::uint8_t>(s & 0xFF);
        out[1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
        return;
    case SampleCoding::S16be:
        out[0] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
        out[1] = static_cast<std::uint8_t>(s & 0xFF);
        return;
    case SampleCoding::U8:
        // Unsigned samples have their zero at 128: -128 to 127 becomes 0 to 255.
        out[0] = static_cast<std::uint8_t>(To8(s) + 128);
        return;
    case SampleCoding::S8:
        out[0] = static_cast<std::uint8_t>(static_cast<std::int8_t>(To8(s)));
        return;
    case SampleCoding::Mulaw:
        out[0] = Nearest(mulaw, s);
        return;
    case SampleCoding::Alaw:
        out[0] = Nearest(alaw, s);
        return;
    case SampleCoding::F32le:
    case SampleCoding::Float: {
        const auto f = static_cast<float>(v); // little-endian hosts, as the readers assume
        std::memcpy(out, &f, sizeof f);
        return;
    }
    case SampleCoding::Int32: {
        // Scaled in double, which holds 2147483647 exactly; a float would round it to 2147483648,
        // beyond the type.
        const auto i = static_cast<std::int32_t>(std::clamp(std::nearbyint(v * 2147483647.0), -2147483648.0,
                                                            2147483647.0));
        std::memcpy(out, &i, sizeof i);
        return;
    }
    case SampleCoding::Double:
        std::memcpy(out, &v, sizeof v);
        return;
    }
}
