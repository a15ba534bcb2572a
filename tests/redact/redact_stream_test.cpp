// The stream masker: exactly as many samples out as in, held back by a fixed look-ahead whatever
// pieces the input comes in, keys masked (G.711 codes outside the spans passed on untouched);
// and the header of a WAV stream.
#include "redact/StreamRedactor.h"
#include "redact/WavStreamHeader.h"
#include "redact/MemoryRedact.h"
#include "redact_test_support.h"
#include "tests/support/ByteText.h"

#include <cstring>
#include <random>
#include <string>

using namespace redact_test;
using quavix::test::CallRecording;
using quavix::test::LeBytes;
using quavix::test::MakeCallRecording;

namespace {

// Feeds recorded calls and hand-built headers as raw bytes to CStreamRedactor and
// ReadWavStreamHeader and judges what comes out. A redactor is driven in a fixed order: Take for
// each piece, appending to one output vector, then a single Finish that releases the frames still
// held back. Bytes and Samples convert between 16-bit samples and that byte stream by plain
// copying, so they match S16le on a little-endian host. The header tests assemble their input from
// Fmt, kRiff and kData, and serve it through a callback that hands over a few bytes at a time.
std::vector<std::uint8_t> Bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The halved size rounds down, so an odd last byte is dropped instead of being copied past the end
// of the vector.
std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(StreamRedactor, HoldsBackExactlyTheLookAhead) {
    const CallRecording call = MakeCallRecording(2);
    const std::vector<std::uint8_t> in = Bytes(call.frames);
    for (double guard : {0.0, 20.0, 60.0}) {
        RedactSettings settings;
        settings.guardMs = guard;
        CStreamRedactor redactor(RawFormat::S16le, 2, call.rate, settings, nullptr);
        const std::uint64_t lookAhead = redactor.LookAheadFrames();
        // The look-ahead grows with the guard up to a cap of 100 ms. At 8 frames per ms, guards of
        // 0, 20 and 60 ms give 400, 560 and 800 frames; the last would be 880 without the cap.
        EXPECT_EQ(lookAhead, static_cast<std::uint64_t>(std::min(guard + 50.0, 100.0) * 8));
        std::vector<std::uint8_t> out;
        // A stereo frame is 4 bytes, so half the stream is an even number of bytes and one more
        // makes it odd: the cut falls inside a sample, not just between two.
        const std::size_t half = in.size() / 2 + 1; // a frame cut in two
        redactor.Take(in.data(), half, out);
        // Only whole frames count: half / 4 drops the cut frame, whose first bytes must wait in
        // the redactor for the next Take. The subtraction is unsigned, so the recording has to be
        // longer than twice the look-ahead.
        EXPECT_EQ(out.size(), (half / 4 - lookAhead) * 4) << "guard " << guard;
        redactor.Take(in.data() + half, in.size() - half, out);
        // The rest of the cut frame has arrived, so the output lags the input by the look-ahead
        // alone.
        EXPECT_EQ(out.size(), in.size() - lookAhead * 4);
        redactor.Finish(out);
        EXPECT_EQ(out.size(), in.size());
    }
}

// Pieces of any size (a frame cut anywhere) give a stream of the same length with every key masked,
// and nothing changed farther from a tone than the guard and the validator's window.
TEST(StreamRedactor, MasksEveryKeyWhateverThePieces) {
    const CallRecording call = MakeCallRecording(2);
    const std::vector<std::uint8_t> in = Bytes(call.frames);
    // A fixed seed keeps the piece sizes the same from run to run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> piece(1, 3000);
    // Declared before the redactor, whose callback holds a reference to it, and so destroyed after
    // it.
    std::vector<RedactSpan> spans;
    CStreamRedactor redactor(RawFormat::S16le, 2, call.rate, {},
                             [&](const RedactSpan& s) { spans.push_back(s); });
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < in.size();) {
        // At least 1 byte is taken each time, so the loop ends; the minimum trims the last piece
        // to what is left.
        const std::size_t n = std::min(piece(random), in.size() - at);
        redactor.Take(in.data() + at, n, out);
        at += n;
    }
    redactor.Finish(out);
    ASSERT_EQ(out.size(), in.size());
    const std::vector<std::int16_t> masked = Samples(out);
    // The bound is in frames: 8 per ms times 20 + 34 ms makes 432. The 20 stands for the guard of
    // default settings and must follow it if that changes.
    EXPECT_LE(FarthestChange(call.frames, masked, 2, TonesAndSuspects(call.tones, spans)), 8U * (20 + kPlainReachMs));
    const RedactedSamples again = RedactSamples(masked.data(), masked.size() / 2, 2, call.rate, {});
    EXPECT_EQ(again.presses, 0U) << "a key is left";
    std::string keys;
    for (const RedactSpan& s : spans) {
        keys += s.keys;
        // Channel 0 here is the first channel, as RmsDbfs counts from 0; in a span's own channel
        // field 0 means every channel.
        EXPECT_LE(RmsDbfs(masked, 2, 0, s.startFrame, s.endFrame), -45.0);
    }
    EXPECT_EQ(keys, call.keys);
}

// mu-law codes pass through as they came: both codes of zero (0x7F and 0xFF) included.
TEST(StreamRedactor, PassesG711CodesThrough) {
    const CallRecording call = MakeCallRecording(1);
    std::vector<std::uint8_t> in(call.frames.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // every code in turn outside the tones, the tones' own codes inside
        bool tone = false;
        for (const auto& t : call.tones) {
            tone = tone || (i >= t.begin && i < t.end);
        }
        // One mono mu-law frame is one byte, so i is both the byte's place and the frame number
        // the tones are given in.
        in[i] = static_cast<std::uint8_t>(i % 256);
        if (tone) {
            int best = 0;
            for (int code = 0; code < 256; ++code) {
                // A search through the 256 codes for the one that decodes nearest to the sample.
                // The strict comparison keeps the first of equals: a sample of 0 gets 0x7F, not
                // 0xFF.
                if (std::abs(MulawToLinear(static_cast<std::uint8_t>(code)) - call.frames[i]) <
                    std::abs(MulawToLinear(static_cast<std::uint8_t>(best)) - call.frames[i])) {
                    best = code;
                }
            }
            in[i] = static_cast<std::uint8_t>(best);
        }
    }
    CStreamRedactor redactor(RawFormat::Mulaw, 1, 8000, {}, nullptr);
    std::vector<std::uint8_t> out;
    redactor.Take(in.data(), in.size(), out);
    redactor.Finish(out);
    ASSERT_EQ(out.size(), in.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (out[i] != in[i]) {
            ++changed;
            // A byte may differ only by having become silence, so a code re-encoded to another
            // level fails here.
            EXPECT_EQ(MulawToLinear(out[i]), 0) << "at " << i;
        }
    }
    // 500 codes are 62.5 ms at 8000 Hz, a floor per tone on average; a masked byte that already
    // held the fill code does not count as changed.
    EXPECT_GT(changed, call.tones.size() * 500) << "the keys are masked";
}

// For a refused stream format and channels are mere fillers, compared only when ok is true.
struct HeaderCase {
    const char* name;
    std::string bytes;
    bool ok;
    RawFormat format;
    int channels;
    const char* error = nullptr; // the refusal's words, where they matter
};

// Found by googletest through the argument's namespace, so it must stay beside HeaderCase; without
// it a failure would print the struct's raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a format chunk with its 8-byte head: a body of 16 bytes, or 40 when extensible. For 2
// channels of 16 bits align is 4 and the byte rate 32000. The extensible form puts 0xFFFE in the
// tag's place and moves the real tag to the start of the 16-byte subformat, whose other 14 bytes
// are filler.
std::string Fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, bool extensible = false) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    std::string body = LeBytes(extensible ? 0xFFFE : tag, 2) + LeBytes(channels, 2) + LeBytes(8000, 4) +
                       LeBytes(8000U * align, 4) + LeBytes(align, 2) + LeBytes(bits, 2);
    if (extensible) {
        body += LeBytes(22, 2) + LeBytes(bits, 2) + LeBytes(0, 4) + LeBytes(tag, 2) + std::string(14, '\x01');
    }
    return "fmt " + LeBytes(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// Both sizes are 0xFFFFFFFF, as from a writer that cannot know the length when it sends the
// header, so a reader must not rely on them.
const std::string kRiff = "RIFF" + LeBytes(0xFFFFFFFF, 4) + "WAVE";
const std::string kData = "data" + LeBytes(0xFFFFFFFF, 4);
constexpr const char* kTooLarge = "a WAV stream with more than 1 MB before its samples";

class ReadsWavStreamHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ReadsWavStreamHeader, UpToTheSamples) {
    const HeaderCase& c = GetParam();
    // The extra bytes stand for the first samples: a reader that takes one byte too many shows it
    // in the header compared below.
    const std::string stream = c.bytes + "SAMPLES";
    std::size_t at = 0;
    std::vector<std::uint8_t> header;
    WavStreamFormat format;
    const std::string error = ReadWavStreamHeader(
        [&](std::uint8_t* buffer, std::size_t count) {
            // At most 5 bytes a call, fewer than a chunk's 8-byte head, so the reader has to keep
            // asking until it has enough. Once the stream is used up this gives 0, which is how
            // cut_short meets its end: 9 of the 16 bytes its format chunk claims.
            const std::size_t n = std::min<std::size_t>({count, stream.size() - at, 5}); // a pipe's pieces
            std::memcpy(buffer, stream.data() + at, n);
            at += n;
            return n;
        },
        header, format);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (c.error != nullptr) {
        EXPECT_EQ(error, c.error);
    }
    if (c.ok) {
        EXPECT_EQ(std::string(header.begin(), header.end()), c.bytes) << "the header as it came, no sample";
        EXPECT_EQ(format.format, c.format);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.rate, 8000U);
    }
}

// The LIST chunk claims 3 bytes and is followed by a pad byte its size leaves out; a reader that
// forgot the pad would look for the data chunk one byte early. 1024 and 1025 channels stand on
// either side of the limit. The names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Headers, ReadsWavStreamHeader,
    ::testing::Values(HeaderCase{"pcm16", kRiff + Fmt(1, 2, 16) + kData, true, RawFormat::S16le, 2},
                      HeaderCase{"pcm8_with_a_list_chunk", kRiff + Fmt(1, 1, 8) + "LIST" + LeBytes(3, 4) + "abc" +
                                                              std::string(1, '\0') + kData,
                                 true, RawFormat::U8, 1},
                      HeaderCase{"mulaw", kRiff + Fmt(7, 1, 8) + kData, true, RawFormat::Mulaw, 1},
                      HeaderCase{"alaw", kRiff + Fmt(6, 1, 8) + kData, true, RawFormat::Alaw, 1},
                      HeaderCase{"float", kRiff + Fmt(3, 1, 32) + kData, true, RawFormat::F32le, 1},
                      HeaderCase{"extensible_pcm16", kRiff + Fmt(1, 2, 16, true) + kData, true, RawFormat::S16le, 2},
                      HeaderCase{"pcm24_refused", kRiff + Fmt(1, 1, 24) + kData, false, RawFormat::S16le, 0},
                      // A few bytes that claim a count no reader may size anything by.
                      HeaderCase{"channels_65535", kRiff + Fmt(1, 65535, 8) + kData, false, RawFormat::S16le, 0,
                                 "65535 channels: more than 1024, the most this build reads"},
                      HeaderCase{"channels_1025_extensible", kRiff + Fmt(1, 1025, 16, true) + kData, false,
                                 RawFormat::S16le, 0, "1025 channels: more than 1024, the most this build reads"},
                      HeaderCase{"channels_1024", kRiff + Fmt(1, 1024, 8) + kData, true, RawFormat::U8, 1024},
                      HeaderCase{"data_before_fmt", kRiff + kData, false, RawFormat::S16le, 0},
                      HeaderCase{"not_riff", "OggS" + std::string(40, 'x'), false, RawFormat::S16le, 0},
                      HeaderCase{"cut_short", kRiff + Fmt(1, 1, 16).substr(0, 10), false, RawFormat::S16le, 0},
                      // 0xFFFFFFFF and its pad byte make 0 in 32 bits: a chunk claiming 4 GB was taken
                      // as empty, and a format chunk so claimed read from past the bytes it held.
                      HeaderCase{"fmt_of_4GB", kRiff + "fmt " + LeBytes(0xFFFFFFFFU, 4) + Fmt(1, 1, 16) + kData, false,
                                 RawFormat::S16le, 0, kTooLarge},
                      HeaderCase{"list_of_4GB", kRiff + "LIST" + LeBytes(0xFFFFFFFFU, 4) + Fmt(1, 1, 16) + kData,
                                 false, RawFormat::S16le, 0, kTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
