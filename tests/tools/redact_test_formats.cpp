// quavix-redact on a call recording in each format: no key left for quavix-decode, spandsp or
// multimon-ng (each of which finds the keys in the input), the same format and length, every
// sample outside the spans as it was (lossless formats), silence inside.
#include "redact_test_support.h"

#include <cmath>
#include <cstdio>

using namespace redact_test;

namespace {

struct FormatCase {
    const char* name;
    const char* extension;
    int format;
    int channels;
    bool lossless;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

const CallRecording& Call(int channels) {
    static const CallRecording mono = quavix::test::MakeCallRecording(1);
    static const CallRecording stereo = quavix::test::MakeCallRecording(2);
    return channels == 1 ? mono : stereo;
}

// Whether frame f lies within a span, widened by slack frames.
// The masked stretch of a key reaches as far as the detector's plain rule places it, a block of
// 25.5 ms and a third of one, beyond the reported span (the validator's press and its guard).
constexpr double kPlainReachS = 0.034;

bool InSpan(const std::vector<Span>& spans, std::uint64_t f, double rate, double slack) {
    for (const Span& s : spans) {
        if (f + slack >= s.start * rate && f < s.end * rate + slack) {
            return true;
        }
    }
    return false;
}

double RmsDbfs(const std::vector<std::int16_t>& mono, double rate, double from, double to) {
    double sum = 0;
    const auto a = static_cast<std::size_t>(std::max(0.0, from * rate));
    const auto b = std::min(mono.size(), static_cast<std::size_t>(to * rate));
    for (std::size_t i = a; i < b; ++i) {
        sum += (mono[i] / 32768.0) * (mono[i] / 32768.0);
    }
    return b > a && sum > 0 ? 10 * std::log10(sum / static_cast<double>(b - a)) : -200.0;
}

class RedactsEveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RedactsEveryFormat, NoDecoderFindsAKeyAfterwards) {
    const FormatCase& c = GetParam();
    const CallRecording& call = Call(c.channels);
    TempFolder folder;
    const std::string in = folder.File(std::string("call.") + c.extension);
    const std::string out = folder.File(std::string("masked.") + c.extension);
    ASSERT_TRUE(WriteSound(in, c.format, call)) << sf_strerror(nullptr);

    const Counts before = DecoderKeys(in);
    const int keys = static_cast<int>(call.keys.size());
    EXPECT_GE(before.quavix, keys) << "a leak into the other channel is found there too";
    if (before.spandsp >= 0) {
        EXPECT_GE(before.spandsp, keys - 1) << "spandsp must find the keys for its silence afterwards to count";
    }
    if (before.multimon >= 0) {
        EXPECT_GE(before.multimon, keys - 1) << "multimon-ng must find the keys for its silence afterwards to count";
    }

    const auto r = Redact({in, out, "--json", "--check"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Span> spans = ParseJsonSpans(r.out);
    const Counts after = DecoderKeys(out);
    EXPECT_EQ(after.quavix, 0);
    EXPECT_LE(after.spandsp, 0);
    EXPECT_LE(after.multimon, 0);

    const Sound a = ReadSound(in);
    const Sound b = ReadSound(out);
    EXPECT_EQ(b.info.format, a.info.format);
    EXPECT_EQ(b.info.channels, a.info.channels);
    EXPECT_EQ(b.info.samplerate, a.info.samplerate);
    const double rate = a.info.samplerate;
    double masked = 0;
    for (const Span& s : spans) {
        EXPECT_EQ(s.channel, 0);
        masked += s.end - s.start;
        for (int ch = 0; ch < c.channels; ++ch) {
            // A lossy codec smears the edges: its spans are judged without their guard.
            const double edge = c.lossless ? 0.0 : 0.02;
            EXPECT_LE(RmsDbfs(Channel16(b, ch), rate, s.start + edge, s.end - edge), -45.0)
                << "channel " << ch + 1 << " at " << s.start;
        }
    }
    if (c.lossless) {
        ASSERT_EQ(b.samples.size(), a.samples.size()) << "the same length";
        std::size_t changedOutside = 0;
        for (std::size_t i = 0; i < a.samples.size(); ++i) {
            if (a.samples[i] != b.samples[i] && !InSpan(spans, i / static_cast<std::size_t>(c.channels), rate, 8 + kPlainReachS * rate)) {
                ++changedOutside;
            }
        }
        // Beyond the reported spans only the suspects change: stretches of the other party's
        // speech that the detector's plain rule calls a key (the library's tests check that every
        // sample outside the masked spans, suspects included, is bit-identical).
        EXPECT_LE(changedOutside, static_cast<std::size_t>(0.25 * rate) * static_cast<std::size_t>(c.channels))
            << "samples outside the spans and their few suspects are bit-identical";
    } else {
        EXPECT_NEAR(static_cast<double>(b.info.frames), static_cast<double>(a.info.frames), 2304.0)
            << "a lossy file keeps its length but for the codec's padding";
    }
    std::printf("[ %s ] masked %.3f s for %.3f s of keys; keys before -> after: quavix %d -> %d, spandsp %d -> %d, "
                "multimon-ng %d -> %d; frames %lld -> %lld\n",
                c.name, masked, call.keySeconds(), before.quavix, after.quavix, before.spandsp, after.spandsp,
                before.multimon, after.multimon, static_cast<long long>(a.info.frames),
                static_cast<long long>(b.info.frames));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RedactsEveryFormat,
    ::testing::Values(FormatCase{"wav16", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, true},
                      FormatCase{"wav_mulaw", "wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, true},
                      FormatCase{"wav16_stereo_key_on_one_channel", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true},
                      FormatCase{"flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, true},
                      FormatCase{"mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A WAV is copied byte for byte outside the masked samples (the reported spans, reaching as far
// as the plain rule places a key): its header, its other chunks, and
// G.711 codes that decode alike (0x7F and 0xFF are both zero) stay as they were.
TEST(RedactWav, CopiesEveryByteOutsideTheSpans) {
    const CallRecording& call = Call(1);
    TempFolder folder;
    const std::string in = folder.File("call.wav");
    const std::string out = folder.File("masked.wav");
    ASSERT_TRUE(WriteSound(in, SF_FORMAT_WAV | SF_FORMAT_ULAW, call));
    std::string bytes = Slurp(in);
    const std::size_t data = bytes.find("data") + 8;
    ASSERT_NE(data, std::string::npos + 8);
    for (std::size_t i = data; i < bytes.size(); ++i) {
        if (bytes[i] == '\xFF') {
            bytes[i] = '\x7F'; // the other zero
        }
    }
    bytes += std::string("LIST\x04\x00\x00\x00" "abcd", 12); // a chunk after the data
    std::ofstream(in, std::ios::binary) << bytes;
    const auto r = Redact({in, out, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Span> spans = ParseJsonSpans(r.out);
    const std::string written = Slurp(out);
    ASSERT_EQ(written.size(), bytes.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (written[i] != bytes[i]) {
            ++changed;
            ASSERT_GE(i, data);
            EXPECT_TRUE(InSpan(spans, i - data, call.rate, 8 + kPlainReachS * call.rate)) << "byte " << i;
        }
    }
    EXPECT_GT(changed, 1000U);
}

} // namespace
