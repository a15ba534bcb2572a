// Masking errs towards masking: whatever any of the rules would call a key is masked, in a file
// and in a stream alike, while the report keeps the validated presses and counts the rest as
// suspects. Material where the rules disagree: a key's echo (the same key 50 ms after it, 9 dB
// down), which the validator folds into its press; and keys under a voice on the same channel,
// which the validator refuses as not clean enough.
#include "redact/KeyWatch.h"
#include "redact/MemoryRedact.h"
#include "redact/StreamRedactor.h"
#include "redact_test_support.h"
#include "tests/support/TalkOff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

using namespace redact_test;

namespace {

constexpr std::uint32_t kRate = 8000;
constexpr double kPi = 3.141592653589793;

std::size_t Ms(double ms) {
    return static_cast<std::size_t>(ms * kRate / 1000.0);
}

// Adds key at frame at for ms milliseconds, each tone at dbfs.
void AddKey(std::vector<double>& x, std::size_t at, char key, double ms, double dbfs) {
    double row = 0;
    double col = 0;
    quavix::test::KeyTones(key, row, col);
    const double a = std::pow(10.0, dbfs / 20.0);
    x.resize(std::max(x.size(), at + Ms(ms)), 0.0);
    for (std::size_t i = 0; i < Ms(ms); ++i) {
        const double t = static_cast<double>(i) / kRate;
        x[at + i] += a * (std::sin(2 * kPi * row * t) + std::sin(2 * kPi * col * t));
    }
}

std::vector<std::int16_t> ToSamples(const std::vector<double>& x, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> line(0.0, 0.0005); // a faint line noise
    std::vector<std::int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround((x[i] + line(random)) * 32767.0), -32768L, 32767L));
    }
    return out;
}

// Keys 4 and 5 of 100 ms, 300 ms apart, and the line's echo of everything: 50 ms later, 9 dB down.
std::vector<std::int16_t> EchoedKeys() {
    std::vector<double> x(Ms(1200), 0.0);
    AddKey(x, Ms(300), '4', 100, -10);
    AddKey(x, Ms(700), '5', 100, -10);
    std::vector<double> echoed = x;
    const double gain = std::pow(10.0, -9.0 / 20.0);
    for (std::size_t i = Ms(50); i < x.size(); ++i) {
        echoed[i] += gain * x[i - Ms(50)];
    }
    return ToSamples(echoed, 1);
}

// A voice at half scale with keys 1 and 2 at -16 dBFS per tone under it, on the same channel.
// Empty when espeak-ng is missing.
std::vector<std::int16_t> KeysUnderSpeech() {
    std::vector<std::int16_t> spoken;
    std::uint32_t rate = 0;
    if (!quavix::test::Speak("en", "Yes, my card number is one two, and the expiry date is next year in March.", spoken,
                             rate)) {
        return {};
    }
    spoken = quavix::test::Resample(spoken, rate, kRate);
    int peak = 1;
    for (std::int16_t v : spoken) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    std::vector<double> x(spoken.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.5 * spoken[i] / peak;
    }
    // Where the voice is loudest over the 350 ms the keys take.
    std::size_t loudest = 0;
    double most = -1;
    for (std::size_t at = 0; at + Ms(350) < x.size(); at += Ms(10)) {
        double energy = 0;
        for (std::size_t i = at; i < at + Ms(350); ++i) {
            energy += x[i] * x[i];
        }
        if (energy > most) {
            most = energy;
            loudest = at;
        }
    }
    AddKey(x, loudest + Ms(40), '1', 90, -16);
    AddKey(x, loudest + Ms(210), '2', 90, -16);
    return ToSamples(x, 2);
}

// How many stretches any rule calls a key in mono samples.
std::size_t Marks(const std::vector<std::int16_t>& samples) {
    CKeyWatch watch(1, kRate);
    std::size_t marks = 0;
    const CKeyWatch::Sink count = [&](const KeyMark&) { ++marks; };
    watch.Take(samples.data(), samples.size(), count);
    watch.Finish(count);
    return marks;
}

std::vector<std::int16_t> StreamMasked(const std::vector<std::int16_t>& samples, std::vector<RedactSpan>& spans) {
    CStreamRedactor redactor(RawFormat::S16le, 1, kRate, {}, [&](const RedactSpan& s) { spans.push_back(s); });
    std::vector<std::uint8_t> in(samples.size() * 2);
    std::memcpy(in.data(), samples.data(), in.size());
    std::vector<std::uint8_t> out;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> piece(1, 900);
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t n = std::min(piece(random), in.size() - at);
        redactor.Take(in.data() + at, n, out);
        at += n;
    }
    redactor.Finish(out);
    std::vector<std::int16_t> masked(out.size() / 2);
    std::memcpy(masked.data(), out.data(), masked.size() * 2);
    return masked;
}

struct SuspectCase {
    const char* name;
    std::vector<std::int16_t> (*make)();
    std::size_t keys;      // keyed
    bool refused;          // the validator refuses some of them
};

void PrintTo(const SuspectCase& c, std::ostream* os) {
    *os << c.name;
}

class MasksWhatAnyRuleCallsAKey : public ::testing::TestWithParam<SuspectCase> {};

TEST_P(MasksWhatAnyRuleCallsAKey, InFileAndStreamAlike) {
    const SuspectCase& c = GetParam();
    const std::vector<std::int16_t> samples = c.make();
    if (samples.empty()) {
        GTEST_SKIP() << "espeak-ng is not installed";
    }
    ASSERT_GT(Marks(samples), 0U);
    const RedactedSamples r = RedactSamples(samples.data(), samples.size(), 1, kRate, {});
    ASSERT_TRUE(r.error.empty()) << r.error;
    if (c.refused) {
        EXPECT_LT(r.presses, c.keys) << "the material no longer shows a key the validator refuses";
        EXPECT_GT(r.suspects, 0U);
    } else {
        EXPECT_EQ(r.presses, c.keys) << "the report keeps the validator's presses";
    }
    std::string keys;
    for (const RedactSpan& s : r.spans) {
        keys += s.keys;
        EXPECT_FALSE(s.suspect);
    }
    EXPECT_EQ(keys.size(), r.presses) << "each reported key once";
    for (const RedactSpan& s : r.spans) {
        EXPECT_TRUE(std::any_of(r.masked.begin(), r.masked.end(), [&](const RedactSpan& m) {
            return !m.suspect && m.startFrame <= s.startFrame && s.endFrame <= m.endFrame;
        })) << "a reported span is masked whole";
    }
    EXPECT_EQ(Marks(r.samples), 0U) << "a stretch some rule calls a key is left";

    std::vector<RedactSpan> told;
    EXPECT_TRUE(StreamMasked(samples, told) == r.samples) << "the stream masks other samples than the file";
    std::vector<RedactSpan> streamSpans;
    std::size_t streamSuspects = 0;
    for (const RedactSpan& s : told) {
        if (s.suspect) {
            ++streamSuspects;
        } else {
            streamSpans.push_back(s);
        }
    }
    ASSERT_EQ(streamSpans.size(), r.spans.size());
    for (std::size_t i = 0; i < r.spans.size(); ++i) {
        EXPECT_EQ(streamSpans[i].startFrame, r.spans[i].startFrame);
        EXPECT_EQ(streamSpans[i].endFrame, r.spans[i].endFrame);
        EXPECT_EQ(streamSpans[i].keys, r.spans[i].keys);
    }
    EXPECT_EQ(streamSuspects, r.suspects) << "the stream reports what the file reports";
}

INSTANTIATE_TEST_SUITE_P(Material, MasksWhatAnyRuleCallsAKey,
                         ::testing::Values(SuspectCase{"echo_folded_into_its_press", EchoedKeys, 2, false},
                                           SuspectCase{"keys_under_a_voice", KeysUnderSpeech, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key in a room: its tones ring on after it, fading 40 dB in 400 ms. Once the key itself is
// masked, that tail would be a clean tone pair out of silence for a decoder that judges tones
// against what sounds around them: it is masked while the key's tones carry the sound.
TEST(KeyTail, MaskedWhileTheKeysTonesRingOn) {
    std::vector<double> x(Ms(1200), 0.0);
    double row = 0;
    double col = 0;
    quavix::test::KeyTones('8', row, col);
    const std::size_t start = Ms(300);
    const std::size_t end = start + Ms(100);
    for (std::size_t i = start; i < end + Ms(400); ++i) {
        const double t = static_cast<double>(i - start) / kRate;
        const double fade = i < end ? 1.0 : std::pow(10.0, -40.0 * static_cast<double>(i - end) / Ms(400) / 20.0);
        x[i] = 0.3 * fade * (std::sin(2 * kPi * row * t) + std::sin(2 * kPi * col * t));
    }
    const std::vector<std::int16_t> samples = ToSamples(x, 3);
    const RedactedSamples r = RedactSamples(samples.data(), samples.size(), 1, kRate, {});
    ASSERT_FALSE(r.masked.empty());
    EXPECT_LE(RmsDbfs(r.samples, 1, 0, end, end + Ms(250)), -45.0) << "the ringing tail is left";
    EXPECT_LE(RmsDbfs(r.samples, 1, 0, start, end), -45.0);
}

} // namespace
