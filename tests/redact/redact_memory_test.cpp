// Redaction of samples in memory: every key found and masked on the channels asked for, nothing
// changed farther than the guard from a tone, silence or comfort noise inside, and the masked
// copy holds no key by the validator's rule.
#include "redact/MemoryRedact.h"
#include "redact_test_support.h"

#include <ostream>
#include <string>
#include <vector>

using namespace redact_test;
using quavix::test::CallRecording;
using quavix::test::MakeCallRecording;

namespace {

const CallRecording& Call(int channels) {
    static const CallRecording mono = MakeCallRecording(1);
    static const CallRecording stereo = MakeCallRecording(2);
    return channels == 1 ? mono : stereo;
}

std::uint64_t Frames(double ms) {
    return static_cast<std::uint64_t>(ms * 8.0);
}

struct MaskCase {
    const char* name;
    int channels;
    bool onlyKeyChannel;
    double guardMs;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class MasksEveryKey : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MasksEveryKey, WithinTheGuardAndSilentInside) {
    const MaskCase& c = GetParam();
    const CallRecording& call = Call(c.channels);
    RedactSettings settings;
    settings.guardMs = c.guardMs;
    settings.onlyKeyChannel = c.onlyKeyChannel;
    const std::size_t count = call.frames.size() / static_cast<std::size_t>(c.channels);
    const RedactedSamples r = RedactSamples(call.frames.data(), count, c.channels, call.rate, settings);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.samples.size(), call.frames.size());

    // Every tone lies inside a span that masks the key's channel, widened by the guard.
    for (const auto& tone : call.tones) {
        bool covered = false;
        for (const RedactSpan& s : r.spans) {
            const bool channel = s.channel == 0 || s.channel == call.keyChannel + 1;
            covered = covered || (channel && s.startFrame + Frames(c.guardMs) <= tone.begin + Frames(1) &&
                                  tone.end + Frames(c.guardMs) <= s.endFrame + Frames(1));
        }
        EXPECT_TRUE(covered) << "tone at frame " << tone.begin;
    }
    EXPECT_LE(FarthestChange(call.frames, r.samples, c.channels, TonesAndSuspects(call.tones, r.masked)),
              Frames(c.guardMs + kPlainReachMs));
    for (const RedactSpan& s : r.spans) {
        for (int ch = 0; ch < c.channels; ++ch) {
            const bool masked = s.channel == 0 || s.channel == ch + 1;
            if (masked) {
                EXPECT_LE(RmsDbfs(r.samples, c.channels, ch, s.startFrame, s.endFrame), -45.0);
            }
        }
    }
    // In stereo the other party's channel: silenced with the key's by default; with only the
    // key's channel masked, left as it was wherever its own channel holds no key.
    if (c.channels == 2) {
        int untouched = 0;
        for (const auto& tone : call.tones) {
            const std::uint64_t mid = (tone.begin + tone.end) / 2;
            bool ownSpan = false;
            for (const RedactSpan& s : r.spans) {
                ownSpan = ownSpan || (s.channel == 2 && s.startFrame <= mid && mid < s.endFrame);
            }
            if (!c.onlyKeyChannel) {
                EXPECT_EQ(r.samples[mid * 2 + 1], 0) << "tone at frame " << tone.begin;
            } else if (!ownSpan) {
                EXPECT_EQ(r.samples[mid * 2 + 1], call.frames[mid * 2 + 1]) << "tone at frame " << tone.begin;
                ++untouched;
            }
        }
        if (c.onlyKeyChannel) {
            EXPECT_GT(untouched, 0) << "the leak under the other party's speech is no key of its own";
        }
    }
    const RedactedSamples again = RedactSamples(r.samples.data(), count, c.channels, call.rate, settings);
    EXPECT_EQ(again.presses, 0U) << "a key is left";
}

INSTANTIATE_TEST_SUITE_P(Calls, MasksEveryKey,
                         ::testing::Values(MaskCase{"mono", 1, false, 20}, MaskCase{"mono_no_guard", 1, false, 0},
                                           MaskCase{"mono_widest_guard", 1, false, 60},
                                           MaskCase{"stereo_every_channel", 2, false, 20},
                                           MaskCase{"stereo_key_channel", 2, true, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// The report: each key once, in order, its span from the tone's start to its end plus the guard;
// keys closer than twice the guard share one span.
TEST(RedactSpans, NameEachKeyOnceInOrder) {
    const CallRecording& call = Call(2);
    const std::size_t count = call.frames.size() / 2;
    for (double guard : {0.0, 20.0, 60.0}) {
        RedactSettings settings;
        settings.guardMs = guard;
        const RedactedSamples r = RedactSamples(call.frames.data(), count, 2, call.rate, settings);
        std::string keys;
        for (const RedactSpan& s : r.spans) {
            keys += s.keys;
            EXPECT_EQ(s.channel, 0);
        }
        EXPECT_EQ(keys, call.keys) << "guard " << guard;
        if (guard == 0) {
            EXPECT_EQ(r.spans.size(), call.tones.size());
        }
        if (guard == 60) {
            EXPECT_LT(r.spans.size(), call.tones.size()) << "55 ms gaps are bridged by two 60 ms guards";
        }
    }
}

// Comfort noise: at the line's background level (-55 dBFS here), not silence, and no key.
TEST(RedactFill, NoiseAtTheBackgroundLevel) {
    const CallRecording& call = Call(1);
    RedactSettings settings;
    settings.fill = RedactFill::Noise;
    const std::size_t count = call.frames.size();
    const RedactedSamples r = RedactSamples(call.frames.data(), count, 1, call.rate, settings);
    ASSERT_FALSE(r.spans.empty());
    for (const RedactSpan& s : r.spans) {
        const double level = RmsDbfs(r.samples, 1, 0, s.startFrame, s.endFrame);
        EXPECT_GT(level, -62.0) << "at " << s.startFrame;
        EXPECT_LT(level, -48.0) << "at " << s.startFrame;
    }
    EXPECT_EQ(RedactSamples(r.samples.data(), count, 1, call.rate, settings).presses, 0U);
}

// Floating-point frames: judged as the 16-bit samples they make, so the same spans; masked where
// they lie (silence is 0.0) and every other value left exactly as it was, not rounded to 16 bits.
TEST(RedactInPlace, FloatFramesKeepEveryValueOutsideTheSpans) {
    const CallRecording& call = Call(2);
    const std::size_t count = call.frames.size() / 2;
    const RedactedSamples reference = RedactSamples(call.frames.data(), count, 2, call.rate, {});
    std::vector<double> original(call.frames.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        original[i] = call.frames[i] / 32767.0 + 1e-7; // off the 16-bit grid
    }
    std::vector<double> masked = original;
    const RedactReport r = RedactInPlace(masked.data(), count, 2, call.rate, {});
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.spans.size(), reference.spans.size());
    ASSERT_EQ(r.masked.size(), reference.masked.size());
    std::size_t span = 0;
    for (std::size_t frame = 0; frame < count; ++frame) {
        while (span < r.masked.size() && r.masked[span].endFrame <= frame) {
            ++span;
        }
        const bool inside = span < r.masked.size() && r.masked[span].startFrame <= frame;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const std::size_t i = frame * 2 + ch;
            if (inside) {
                ASSERT_EQ(masked[i], 0.0) << "frame " << frame;
            } else {
                ASSERT_EQ(masked[i], original[i]) << "frame " << frame;
            }
        }
    }
    for (std::size_t i = 0; i < r.spans.size(); ++i) {
        EXPECT_EQ(r.spans[i].startFrame, reference.spans[i].startFrame);
        EXPECT_EQ(r.spans[i].endFrame, reference.spans[i].endFrame);
    }
}

TEST(RedactSamplesInput, RefusesWhatItCannotJudge) {
    const std::vector<std::int16_t> frames(800, 0);
    EXPECT_FALSE(RedactSamples(frames.data(), 800, 1, 2000, {}).error.empty()) << "2000 Hz cannot hold the keys";
    EXPECT_FALSE(RedactSamples(frames.data(), 800, 0, 8000, {}).error.empty());
    const RedactedSamples empty = RedactSamples(nullptr, 0, 1, 8000, {});
    EXPECT_TRUE(empty.error.empty());
    EXPECT_TRUE(empty.samples.empty());
    std::vector<std::int16_t> untouched(800, 1000);
    EXPECT_FALSE(RedactInPlace(untouched.data(), 800, 1, 2000, {}).error.empty());
    EXPECT_EQ(untouched, std::vector<std::int16_t>(800, 1000)) << "left as it was on an error";
    // One frame of 1025 channels: a validator each would be made for a few bytes of input.
    EXPECT_EQ(RedactInPlace(untouched.data(), 0, 1025, 8000, {}).error, "1025 channels: more than 1024, the most this build reads");
    EXPECT_EQ(RedactSamples(frames.data(), 0, 1025, 8000, {}).error, "1025 channels: more than 1024, the most this build reads");
}

} // namespace
