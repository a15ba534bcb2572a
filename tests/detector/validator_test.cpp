// The key validator on generated signals: keys and their edges, levels, rates and channel
// modes, and what it must not report.
#include "PressLog.h"
#include "detector/KeyValidator.h"
#include "tests/support/DtmfSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using quavix::test::CSignal;
using quavix::test::KeyShape;
using quavix::test::Placement;

// Feeds a whole signal in capture-sized pieces, then ends the stream.
std::vector<CKeyPress> Validate(const CSignal& signal, int channel = 0) {
    // The log is declared before the validator, which holds a pointer to it, so it is destroyed
    // after the validator.
    CPressLog log;
    CKeyValidator validator(&log);
    validator.Restart(signal.Rate());
    constexpr std::size_t kPiece = 1024;
    const std::size_t frames = signal.FrameCount();
    for (std::size_t at = 0; at < frames; at += kPiece) {
        // A frame is two 16-bit samples, hence 4 bytes. The last piece may be short: 2500 frames
        // go in as 1024, 1024 and 452.
        validator.TakeFrames(signal.Bytes() + at * 4, std::min(kPiece, frames - at), channel);
    }
    validator.Finish();
    return log.m_Presses;
}

// Joins the keys in the order they were reported, so a missing, extra or swapped press shows in
// one string comparison.
std::string Keys(const std::vector<CKeyPress>& presses) {
    std::string keys;
    for (const CKeyPress& p : presses) {
        keys += p.key;
    }
    return keys;
}

TEST(KeyValidator, EveryKeyWithItsEdgesAndLevels) {
    for (std::uint32_t rate : {8000u, 16000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        CSignal signal(rate);
        const std::string keys = "123A456B789C*0#D";
        signal.Gap(30);
        std::vector<std::pair<std::size_t, std::size_t>> truth;
        for (char key : keys) {
            // The frame counts before and after the key are its true edges, the end being the
            // first frame past the tone.
            const std::size_t start = signal.FrameCount();
            signal.Key(key, 60, {-12.0});
            truth.emplace_back(start, signal.FrameCount());
            signal.Gap(60);
        }
        const auto presses = Validate(signal, 1);
        // Must stop the test on a mismatch, because the loop below pairs presses with truth by
        // index.
        ASSERT_EQ(Keys(presses), keys);
        // 4 ms in frames: 32 at 8000 Hz, 192 at 48000 Hz.
        const double tolerance = rate * 0.004;
        for (std::size_t i = 0; i < presses.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(presses[i].startFrame), static_cast<double>(truth[i].first), tolerance);
            EXPECT_NEAR(static_cast<double>(presses[i].endFrame), static_cast<double>(truth[i].second), tolerance);
            EXPECT_NEAR(presses[i].rowDbfs, -12.0, 1.0);
            EXPECT_NEAR(presses[i].colDbfs, -12.0, 1.5);
        }
    }
}

TEST(KeyValidator, RulesForHelp) {
    const std::string rules = CKeyValidator::Rules();
    // The tone lengths in ShortTonesAreNotPresses, 20 ms and 40 ms, lie on either side of this
    // figure.
    EXPECT_NE(rules.find("35 ms"), std::string::npos);
    EXPECT_EQ(rules.find('\n'), std::string::npos);
}

TEST(KeyValidator, NothingFromSilenceOrNoise) {
    CSignal signal(8000);
    signal.Gap(500).Noise(-20).Gap(2000).Noise(-60).Gap(1000);
    EXPECT_EQ(Keys(Validate(signal)), "");
}

TEST(KeyValidator, ShortTonesAreNotPresses) {
    CSignal signal(8000);
    for (char key : std::string("159#")) {
        signal.Key(key, 20).Gap(80);
    }
    for (char key : std::string("26")) {
        signal.Key(key, 40).Gap(80);
    }
    EXPECT_EQ(Keys(Validate(signal)), "26");
}

TEST(KeyValidator, APressStillSoundingEndsWithTheStream) {
    CSignal signal(8000);
    // No gap follows the key, so the press is still open when the samples run out and its end must
    // be the signal's last frame count.
    signal.Gap(100).Key('7', 100);
    const auto presses = Validate(signal);
    ASSERT_EQ(Keys(presses), "7");
    EXPECT_EQ(presses[0].endFrame, signal.FrameCount());
}

// Samples handed as doubles give the same presses as the frames they came from, and a run of
// not-a-number samples gives no key and leaves the validator working.
TEST(KeyValidator, SamplesAsDoublesAndBrokenSamples) {
    CSignal signal(16000);
    signal.Gap(40).Key('3', 70, {-20.0}, Placement::Left).Gap(80).Key('C', 70, {-20.0}, Placement::Left).Gap(80);
    const auto fromFrames = Validate(signal, 1);
    std::vector<double> x(signal.FrameCount());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Takes the first sample of each stereo frame, the side the keys were placed on.
        x[i] = signal.Frames()[i * 2] / 32767.0;
    }
    CPressLog log;
    CKeyValidator validator(&log);
    validator.Restart(16000);
    validator.TakeSamples(x.data(), x.size());
    validator.Finish();
    ASSERT_EQ(log.Keys(), "3C");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(static_cast<double>(log.m_Presses[i].startFrame), static_cast<double>(fromFrames[i].startFrame), 2.0);
        EXPECT_NEAR(static_cast<double>(log.m_Presses[i].endFrame), static_cast<double>(fromFrames[i].endFrame), 2.0);
    }
    std::vector<double> broken(x);
    // Samples 800 to 1439, or 50 to 90 ms. The 3 sounds from 40 to 110 ms, so only 10 ms and 20 ms
    // of it survive, each too short for a press. The C starts at 190 ms, well clear of the damage.
    for (std::size_t i = 16000 * 50 / 1000; i < 16000 * 90 / 1000; ++i) {
        broken[i] = std::nan("");
    }
    // The same log and validator serve the second run, so the earlier presses must go first.
    log.m_Presses.clear();
    validator.Restart(16000);
    validator.TakeSamples(broken.data(), broken.size());
    validator.Finish();
    EXPECT_EQ(log.Keys(), "C");
}

} // namespace
