// Synthesised DTMF through OnData: every key at every rate of the dialog in every channel
// mode, and the signal conditions that decide between a key and none.
#include "RecordingWnd.h"
#include "tests/support/DtmfSignal.h"

#include <gtest/gtest.h>

using quavix::test::CSignal;
using quavix::test::KeyShape;
using quavix::test::Placement;
using quavix::test::PlacementForMode;
using quavix::test::ToneSpan;

namespace {

// Builds DTMF signals, feeds them through OnData in capture-sized blocks and checks which keys the
// recording window saw and when. One suite sends all sixteen keys at each rate and channel mode
// and ties each key message to the tone it came from. Another changes level, noise, frequency,
// twist and placement around the limits of acceptance. The keys in this string are all different,
// which the matching of messages to tones relies on.
const std::string kAllKeys = "123A456B789C*0#D";

// Feeds the signal as a capture device would, in blocks of 4096 bytes.
void FeedInBlocks(RecordedDetector& rd, const CSignal& signal) {
    // The last block may be shorter. A failing ASSERT here leaves only this function, and the
    // calling test goes on.
    for (std::int32_t at = 0; at < signal.ByteCount(); at += 4096) {
        ASSERT_TRUE(rd.Feed(signal.Bytes() + at, std::min(4096, signal.ByteCount() - at)));
    }
}

// The number of blocks that end within frames after a restart.
std::size_t ExpectedBlocks(std::int32_t n, std::uint64_t frames) {
    // Bank i first ends after n less its head start, then every n frames. With n = 204 and 1000
    // frames the banks first end at 204, 136 and 68 and finish 4, 5 and 5 blocks, 14 in all.
    std::size_t blocks = 0;
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t first = static_cast<std::uint64_t>(n - static_cast<std::int32_t>(n * i / 3.0));
        // A bank that has not reached its first end adds nothing; without the check the unsigned
        // subtraction would wrap round.
        if (frames >= first) {
            blocks += 1 + (frames - first) / static_cast<std::uint64_t>(n);
        }
    }
    return blocks;
}

class EveryKey : public ::testing::TestWithParam<std::tuple<std::uint32_t, int>> {};

TEST_P(EveryKey, IsOnePressInItsPlaceAtEveryRateAndMode) {
    const auto [rate, mode] = GetParam();
    CSignal signal(rate);
    std::vector<ToneSpan> spans;
    signal.Gap(40);
    for (char key : kAllKeys) {
        // spans collects the frames where each key's tone begins and ends, for the timing checks
        // below.
        signal.Key(key, 60, KeyShape{-12.0}, PlacementForMode(mode), spans).Gap(60);
    }
    RecordedDetector rd(rate);
    rd.detector.SetChannel(mode);
    FeedInBlocks(rd, signal);

    const std::int32_t n = rd.detector.GetBlockLen();
    // Silent blocks count too: each finished block posts one record and one maximum, key or not.
    EXPECT_EQ(rd.wnd.OfType(WM_DTMF_MAGNITUDES).size(), ExpectedBlocks(n, signal.FrameCount()));
    EXPECT_EQ(rd.wnd.OfType(WM_DTMF_MAXIMUM).size(), ExpectedBlocks(n, signal.FrameCount()));
    const auto presses = rd.wnd.Presses();
    std::string pressed;
    for (const auto& press : presses) {
        pressed += press.first;
    }
    // Must stop the test on failure, because the loops below use a position in presses as an index
    // into spans and kAllKeys.
    ASSERT_EQ(pressed, kAllKeys);
    // Every accepting decision rests on a block that overlaps its key's tone, and the first
    // comes once a whole block of tone has been seen.
    std::size_t key = 0;
    for (const Posted& p : rd.wnd.OfType(WM_DTMF_KEY)) {
        // key only moves forward. Repeated messages of a held key stay on its span; one out of
        // order runs off the end and fails the ASSERT below.
        while (key < kAllKeys.size() && static_cast<char>(p.wParam) != kAllKeys[key]) {
            ++key;
        }
        ASSERT_LT(key, kAllKeys.size());
        // A block covers the n frames before p.frame, so it overlaps the tone if it ends after the
        // tone begins and starts before the tone ends.
        EXPECT_GT(p.frame, spans[key].begin);
        EXPECT_LT(p.frame, spans[key].end + static_cast<std::uint64_t>(n));
    }
    for (std::size_t i = 0; i < presses.size(); ++i) {
        EXPECT_GE(presses[i].second, spans[i].begin + static_cast<std::uint64_t>(n) / 4) << kAllKeys[i];
        // Some bank ends every third of a block, so the first block lying wholly in the tone ends
        // at most n + n / 3 after its start; the extra frame allows for rounding. At 8000 that is
        // 273 of the tone's 480 frames.
        EXPECT_LE(presses[i].second, spans[i].begin + static_cast<std::uint64_t>(n) * 4 / 3 + 1)
            << kAllKeys[i];
    }
}

INSTANTIATE_TEST_SUITE_P(DialogRatesAndModes, EveryKey,
                         ::testing::Combine(::testing::Values(8000U, 11025U, 16000U, 22050U, 32000U, 44100U,
                                                              48000U),
                                            ::testing::Values(0, 1, 2, 3)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "Hz_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

// In shape the values are the level per tone in dBFS, the twist in dB (positive when the column
// tone is stronger) and the frequency offset as a fraction, so 0.015 is 1.5 percent.
struct Condition {
    const char* name;
    int mode;
    Placement where;
    KeyShape shape;
    double noiseDbfs; // below -150: none
    std::string expected;
};

class SignalCondition : public ::testing::TestWithParam<Condition> {};

// The key is sent twice with a pause, so "55" also shows that the detector let go of the first
// press before the second.
TEST_P(SignalCondition, DecidesBetweenTheKeyAndNone) {
    const Condition& c = GetParam();
    CSignal signal(8000);
    signal.Noise(c.noiseDbfs)
        .Gap(30)
        .Key('5', 80, c.shape, c.where)
        .Gap(60)
        .Key('5', 80, c.shape, c.where)
        .Gap(60);
    RecordedDetector rd(8000);
    rd.detector.SetChannel(c.mode);
    FeedInBlocks(rd, signal);
    std::string pressed;
    for (const auto& press : rd.wnd.Presses()) {
        pressed += press.first;
    }
    EXPECT_EQ(pressed, c.expected);
}

// Limits are tried from both sides where possible: a column tone 3 dB stronger passes and 6 dB
// does not, while a row tone may be 6 dB stronger but not 14. The placement cases follow from the
// mixing: opposite channels add up to silence, equal ones subtract to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalCondition,
    ::testing::Values(
        Condition{"plain", 0, Placement::Both, {}, -200, "55"},
        Condition{"quiet_minus_30dBFS", 0, Placement::Both, {-30.0}, -200, "55"},
        Condition{"below_threshold_minus_45dBFS", 0, Placement::Both, {-45.0}, -200, ""},
        Condition{"noise_minus_35dBFS", 1, Placement::Left, {-10.0}, -35, "55"},
        Condition{"offset_plus_1.5_percent", 0, Placement::Both, {-10.0, 0.0, 0.015}, -200, "55"},
        Condition{"offset_minus_1.5_percent", 0, Placement::Both, {-10.0, 0.0, -0.015}, -200, "55"},
        Condition{"column_3dB_stronger", 0, Placement::Both, {-12.0, 3.0}, -200, "55"},
        Condition{"column_6dB_stronger_refused", 0, Placement::Both, {-12.0, 6.0}, -200, ""},
        Condition{"row_6dB_stronger", 0, Placement::Both, {-6.0, -6.0}, -200, "55"},
        Condition{"row_14dB_stronger_refused", 0, Placement::Both, {-3.0, -14.0}, -200, ""},
        Condition{"left_only_unseen_by_right", 2, Placement::Left, {}, -200, ""},
        Condition{"right_only_unseen_by_left", 1, Placement::Right, {}, -200, ""},
        Condition{"opposite_cancels_in_sum", 0, Placement::Opposite, {}, -200, ""},
        Condition{"equal_cancels_in_difference", 3, Placement::Both, {}, -200, ""},
        Condition{"left_only_seen_by_sum", 0, Placement::Left, {}, -200, "55"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            // Test names may hold only letters, digits and underscores, so the dot in "1.5"
            // becomes an underscore. Names must still differ after that. The cast is needed
            // because isalnum is undefined for negative values.
            ch = std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
        }
        return name;
    });

TEST(Signal, OneToneOrTwoOfAGroupIsNoKey) {
    RecordedDetector rd(8000);
    CSignal signal(8000);
    // A row tone alone, a column tone alone, then two row tones with a column tone. All are far
    // louder than the -30 dBFS at which a proper pair is accepted, so it is not the level that
    // rules them out.
    signal.Tones({697}, -6, 200).Gap(60).Tones({1336}, -6, 200).Gap(60).Tones({697, 770, 1336}, -10, 200);
    FeedInBlocks(rd, signal);
    EXPECT_EQ(rd.wnd.Keys(), "");
}

} // namespace
