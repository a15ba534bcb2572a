// libFuzzer target: quavix-decode's standard input, through the tool's own DecodeStdin.
//
// An input is a four-byte header that picks the tool's options, then the raw bytes that the
// tool reads from standard input (signed 16-bit little-endian stereo, a trailing partial frame
// included). The header becomes a command line that goes through the tool's own parser, so
// only settings that the tool accepts are run. Each input is decoded twice, once with the plain
// filter kernel and once with the one the processor runs best, and the two outputs must be
// byte for byte the same: the fast kernels promise exactly the plain kernel's results.
//
// Header: byte 0 rate (the low three bits choose one of the dialog's seven rates; 7 takes any
// rate from the parser's range out of the high bits), byte 1 output and settings (bits 0-1:
// keys, --events or --trace; bits 2-3: --channel; bit 4 --threshold, bit 5 --twist-db, bit 6
// --snr-db), byte 2 the threshold, byte 3 both decibel settings.
#include "DecodeOptions.h"
#include "StreamDecoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRates[7] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr std::size_t kHeader = 4;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The command line that the header stands for, ending in "-" (standard input).
std::vector<std::string> Arguments(const std::uint8_t* h, const char* kernel) {
    const std::uint32_t rate = (h[0] & 7) < 7 ? kRates[h[0] & 7] : 4000 + (h[0] >> 3) * 12000u;
    std::vector<std::string> args = {"--rate", std::to_string(rate), "--kernel", kernel};
    if ((h[1] & 3) == 1) {
        args.push_back("--events");
    } else if ((h[1] & 3) == 2) {
        args.push_back("--trace");
    }
    args.insert(args.end(), {"--channel", std::to_string((h[1] >> 2) & 3)});
    if ((h[1] & 0x10) != 0) {
        // 1e-6 to 1e10: from "everything is a tone" to "nothing ever is".
        args.insert(args.end(), {"--threshold", Number(std::pow(10.0, h[2] / 16.0 - 6.0))});
    }
    // -56 to +56 dB in steps of 8, and one step (8) far below the -96 dB floor of the ratios.
    const auto db = [](int nibble) {
        return nibble == 8 ? -200.0 : static_cast<std::int8_t>(nibble << 4) / 2.0;
    };
    if ((h[1] & 0x20) != 0) {
        args.insert(args.end(), {"--twist-db", Number(db(h[3] & 0x0F))});
    }
    if ((h[1] & 0x40) != 0) {
        args.insert(args.end(), {"--snr-db", Number(db(h[3] >> 4))});
    }
    args.push_back("-");
    return args;
}

// Runs DecodeStdin on the bytes as its standard input; returns its exit status and what it
// wrote on standard output.
int Decode(const DecodeOptions& options, const std::uint8_t* bytes, std::size_t size, std::string& output) {
    // fmemopen refuses an empty buffer: an empty input reads from an empty file instead.
    std::FILE* in =
        size != 0 ? fmemopen(const_cast<std::uint8_t*>(bytes), size, "rb") : std::fopen("/dev/null", "rb");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (in == nullptr || out == nullptr) {
        std::abort();
    }
    std::FILE* const savedIn = stdin;
    std::FILE* const savedOut = stdout;
    stdin = in;
    stdout = out;
    const int status = DecodeStdin(options);
    stdin = savedIn;
    stdout = savedOut;
    std::fclose(in);
    std::fclose(out);
    output.assign(text, length);
    std::free(text);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    DecodeOptions plain;
    DecodeOptions best;
    std::string error;
    if (!ParseDecodeOptions(Arguments(data, "plain"), plain, error) ||
        !ParseDecodeOptions(Arguments(data, "auto"), best, error)) {
        return 0;
    }
    std::string plainOutput;
    std::string bestOutput;
    const int plainStatus = Decode(plain, data + kHeader, size - kHeader, plainOutput);
    const int bestStatus = Decode(best, data + kHeader, size - kHeader, bestOutput);
    // Standard input that reads to its end is never a failure, whatever it holds, but for one
    // that starts with a sound format's header, which --rate refuses before decoding anything.
    const bool refused = plainStatus == 2 && bestStatus == 2 && plainOutput.empty() && bestOutput.empty();
    if ((!refused && (plainStatus != 0 || bestStatus != 0)) || plainOutput != bestOutput) {
        std::fprintf(stderr, "decode_stdin: status %d and %d, outputs of %zu and %zu bytes differ: %s\n",
                     plainStatus, bestStatus, plainOutput.size(), bestOutput.size(),
                     plainOutput == bestOutput ? "no" : "yes");
        std::abort();
    }
    return 0;
}
