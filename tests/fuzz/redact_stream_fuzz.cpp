// libFuzzer target: the key masker's stream path, as quavix-redact runs it on standard input.
//
// Byte 0 picks the input: 0x80 set reads a WAV header first (whatever the rest of the bytes
// hold), otherwise headerless samples whose format (bits 0-2), channel count (bit 3) and rate
// (bits 4-6) the byte names; byte 1 the guard (0 to 60 ms) and the fill (bit 7). The rest is the
// stream, handed over in pieces of varying size. Whatever it holds, exactly as many bytes come
// out as went in after the header, and the header comes out unchanged.
#include "redact/StreamRedactor.h"
#include "redact/WavStreamHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kRates[8] = {4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr RawFormat kFormats[8] = {RawFormat::S16le, RawFormat::S16be, RawFormat::U8,    RawFormat::S8,
                                   RawFormat::Mulaw, RawFormat::Alaw,  RawFormat::F32le, RawFormat::S16le};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    RedactSettings settings;
    settings.guardMs = data[1] % 61;
    settings.fill = (data[1] & 0x80) != 0 ? RedactFill::Noise : RedactFill::Silence;
    const std::uint8_t* stream = data + 2;
    std::size_t left = size - 2;
    WavStreamFormat format{kFormats[data[0] & 7], kRates[(data[0] >> 4) & 7], (data[0] & 8) != 0 ? 2 : 1};
    if ((data[0] & 0x80) != 0) {
        std::vector<std::uint8_t> header;
        const std::string error = ReadWavStreamHeader(
            [&](std::uint8_t* buffer, std::size_t count) {
                const std::size_t n = std::min(count, left);
                std::memcpy(buffer, stream, n);
                stream += n;
                left -= n;
                return n;
            },
            header, format);
        if (!error.empty() || format.rate < 4000 || format.rate > 384000) {
            return 0;
        }
    }
    CStreamRedactor redactor(format.format, format.channels, format.rate, settings, nullptr);
    std::vector<std::uint8_t> out;
    std::size_t piece = 1;
    for (std::size_t at = 0; at < left;) {
        const std::size_t n = std::min(piece, left - at);
        redactor.Take(stream + at, n, out);
        at += n;
        piece = piece * 3 % 1021 + 1;
    }
    redactor.Finish(out);
    if (out.size() != left) {
        std::abort(); // a sample lost or made up
    }
    return 0;
}
