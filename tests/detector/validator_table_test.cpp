// The key validator against the receiver's table, one row per edge: level, noise, twist,
// frequency deviation, duration, breaks inside a tone and pauses between presses, at several
// rates and channel modes; and the edges of the presses against the truth.
#include "PressLog.h"
#include "detector/KeyValidator.h"
#include "tests/support/DtmfSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using quavix::test::CSignal;
using quavix::test::KeyShape;
using quavix::test::Placement;
using quavix::test::PlacementForMode;

const std::string kAllKeys = "123A456B789C*0#D";
// Every row and column tone twice, for the higher rates, where signals cost more to make.
const std::string kSomeKeys = "159DA*68";

const std::string& KeysFor(std::uint32_t rate) {
    return rate <= 16000 ? kAllKeys : kSomeKeys;
}

enum class Expect {
    Every, // each key once
    Twice, // each key as two presses
    None,  // no key at all
    NoExtra, // never more than the keys, never a wrong one
};

struct Row {
    const char* name;
    std::uint32_t rate;
    int mode;
    double levelDbfs = -10;   // each tone, in each channel that carries it
    double twistDb = 0;       // row minus column
    double deviation = 0;     // relative, both tones
    double snrDb = 200;       // two-tone power over white noise power, after the channel mix
    double toneMs = 60;
    double breakMs = -1;      // a break inside each tone (two halves of toneMs), none below 0
    Expect expect = Expect::Every;
};

struct Rendered {
    CSignal signal;
    std::vector<std::pair<double, double>> truth; // first and end frame of each key
};

Rendered Render(const Row& row, std::uint32_t seed = 1) {
    Rendered r{CSignal(row.rate, seed), {}};
    const Placement where = PlacementForMode(row.mode);
    // Both and Opposite are seen doubled by their mode (+6 dB) while the two channels'
    // independent noise adds up to +3 dB.
    const double mixGain = where == Placement::Both || where == Placement::Opposite ? 3.0103 : 0.0;
    // noise RMS against the two tones' total power
    const double rowAmp = std::pow(10, row.levelDbfs / 20);
    const double colAmp = std::pow(10, (row.levelDbfs - row.twistDb) / 20);
    const double tonePowerDb = 10 * std::log10((rowAmp * rowAmp + colAmp * colAmp) / 2);
    r.signal.Noise(tonePowerDb - row.snrDb + mixGain).Gap(70);
    const KeyShape shape{row.levelDbfs, -row.twistDb, row.deviation};
    for (char key : KeysFor(row.rate)) {
        const double start = static_cast<double>(r.signal.FrameCount());
        if (row.breakMs < 0) {
            r.signal.Key(key, row.toneMs, shape, where);
        } else {
            r.signal.Key(key, row.toneMs / 2, shape, where).Gap(row.breakMs).Key(key, row.toneMs / 2, shape, where);
        }
        r.truth.emplace_back(start, static_cast<double>(r.signal.FrameCount()));
        r.signal.Gap(90);
    }
    return r;
}

std::vector<CKeyPress> Validate(const CSignal& signal, int mode) {
    CPressLog presses;
    CKeyValidator validator(&presses);
    validator.Restart(signal.Rate());
    constexpr std::size_t kPiece = 700; // not a multiple of any sub-block
    for (std::size_t at = 0; at < signal.FrameCount(); at += kPiece) {
        validator.TakeFrames(signal.Bytes() + at * 4, std::min(kPiece, signal.FrameCount() - at), mode);
    }
    validator.Finish();
    return presses.m_Presses;
}

bool IsSubsequence(const std::string& found, const std::string& of) {
    std::size_t at = 0;
    for (char c : found) {
        at = of.find(c, at);
        if (at == std::string::npos) {
            return false;
        }
        ++at;
    }
    return true;
}

class ValidatorTable : public ::testing::TestWithParam<Row> {};

TEST_P(ValidatorTable, KeysAsTheTableSays) {
    const Row& row = GetParam();
    const Rendered r = Render(row);
    const auto presses = Validate(r.signal, row.mode);
    std::string keys;
    for (const CKeyPress& p : presses) {
        keys += p.key;
    }
    switch (row.expect) {
    case Expect::Every:
        EXPECT_EQ(keys, KeysFor(row.rate));
        break;
    case Expect::Twice: {
        std::string twice;
        for (char k : KeysFor(row.rate)) {
            twice += std::string(2, k);
        }
        EXPECT_EQ(keys, twice);
        break;
    }
    case Expect::None:
        EXPECT_EQ(keys, "");
        break;
    case Expect::NoExtra:
        EXPECT_TRUE(IsSubsequence(keys, KeysFor(row.rate))) << keys;
        break;
    }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ValidatorTable, ::testing::Values(
    Row{"Level6At8000Left", 8000, 1, -6},
    Row{"Level45At8000Left", 8000, 1, -45},
    Row{"Level6At48000Both", 48000, 0, -12},
    Row{"Level45At44100Right", 44100, 2, -45},
    Row{"Level45At16000Opposite", 16000, 3, -51},
    Row{"NoiseAloneNoKey", 8000, 1, -200, 0, 0, -200, 60, -1, Expect::None},
    Row{"Snr6At8000Left", 8000, 1, -10, 0, 0, 6},
    Row{"Snr6At48000Both", 48000, 0, -16, 0, 0, 6},
    Row{"Snr6At16000Opposite", 16000, 3, -16, 0, 0, 6},
    Row{"Snr3NoExtra", 8000, 1, -10, 0, 0, 3, 60, -1, Expect::NoExtra},
    Row{"Snr0NoExtra", 8000, 1, -10, 0, 0, 0, 60, -1, Expect::NoExtra},
    Row{"SnrMinus3NoExtra", 16000, 2, -10, 0, 0, -3, 60, -1, Expect::NoExtra},
    Row{"TwistMinus4", 8000, 1, -10, -4},
    Row{"TwistPlus8", 8000, 1, -8, 8},
    Row{"TwistPlus8At44100", 44100, 0, -14, 8},
    Row{"TwistMinus4At22050", 22050, 2, -10, -4},
    Row{"TwistMinus12NoExtra", 8000, 1, -6, -12, 0, 200, 60, -1, Expect::NoExtra},
    Row{"TwistPlus16NoExtra", 8000, 1, -6, 16, 0, 200, 60, -1, Expect::NoExtra},
    Row{"DeviationPlus1p5", 8000, 1, -10, 0, 0.015},
    Row{"DeviationMinus1p5", 8000, 1, -10, 0, -0.015},
    Row{"DeviationPlus1p5At48000", 48000, 0, -16, 0, 0.015},
    Row{"DeviationMinus1p5At11025", 11025, 1, -10, 0, -0.015},
    Row{"DeviationPlus2p5NoExtra", 8000, 1, -10, 0, 0.025, 200, 60, -1, Expect::NoExtra},
    Row{"DeviationMinus2p5NoExtra", 8000, 1, -10, 0, -0.025, 200, 60, -1, Expect::NoExtra},
    Row{"DeviationPlus3p5None", 8000, 1, -10, 0, 0.035, 200, 60, -1, Expect::None},
    Row{"DeviationMinus3p5None", 8000, 1, -10, 0, -0.035, 200, 60, -1, Expect::None},
    Row{"DeviationPlus5None", 16000, 1, -10, 0, 0.05, 200, 60, -1, Expect::None},
    Row{"DeviationMinus6None", 48000, 0, -16, 0, -0.06, 200, 60, -1, Expect::None},
    Row{"Duration40", 8000, 1, -10, 0, 0, 200, 40},
    Row{"Duration40At48000", 48000, 0, -16, 0, 0, 200, 40},
    Row{"Duration40InNoise", 8000, 1, -10, 0, 0, 10, 40},
    Row{"Duration20None", 8000, 1, -10, 0, 0, 200, 20, -1, Expect::None},
    Row{"Duration20NoneAt44100", 44100, 2, -10, 0, 0, 200, 20, -1, Expect::None},
    Row{"Duration10None", 8000, 1, -10, 0, 0, 200, 10, -1, Expect::None},
    Row{"Break10Bridged", 8000, 1, -10, 0, 0, 200, 80, 10},
    Row{"Break10BridgedInNoise", 16000, 1, -10, 0, 0, 10, 80, 10},
    Row{"Break5BridgedAt48000", 48000, 0, -16, 0, 0, 200, 80, 5},
    Row{"Pause40Splits", 8000, 1, -10, 0, 0, 200, 120, 40, Expect::Twice},
    Row{"Pause40SplitsAt44100", 44100, 3, -16, 0, 0, 200, 120, 40, Expect::Twice},
    Row{"Pause60SplitsInNoise", 8000, 1, -10, 0, 0, 10, 120, 60, Expect::Twice}),
    RowName);
// clang-format on

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Start and end within a few milliseconds of the truth, clean and in noise, at each rate.
TEST(ValidatorEdges, StartAndEndNearTheTruth) {
    for (std::uint32_t rate : {8000u, 16000u, 44100u, 48000u}) {
        for (double snr : {200.0, 10.0}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << snr << " dB");
            const Row row{"edges", rate, 1, -20, 0, 0, snr, 70};
            const Rendered r = Render(row);
            const auto presses = Validate(r.signal, 1);
            ASSERT_EQ(presses.size(), r.truth.size());
            std::vector<double> start;
            std::vector<double> end;
            for (std::size_t i = 0; i < presses.size(); ++i) {
                start.push_back(std::abs(static_cast<double>(presses[i].startFrame) - r.truth[i].first) * 1000 / rate);
                end.push_back(std::abs(static_cast<double>(presses[i].endFrame) - r.truth[i].second) * 1000 / rate);
            }
            EXPECT_LT(Median(start), 3.0);
            EXPECT_LT(Median(end), 3.0);
            EXPECT_LT(*std::max_element(start.begin(), start.end()), 10.0);
            EXPECT_LT(*std::max_element(end.begin(), end.end()), 10.0);
        }
    }
}

// Levels are reported per tone, whatever the twist.
TEST(ValidatorEdges, LevelsOfBothTones) {
    const Row row{"levels", 16000, 1, -20, 6, 0, 200, 80};
    const auto presses = Validate(Render(row).signal, 1);
    ASSERT_EQ(presses.size(), kAllKeys.size());
    for (const CKeyPress& p : presses) {
        EXPECT_NEAR(p.rowDbfs, -20, 1.0);
        EXPECT_NEAR(p.colDbfs, -26, 1.0);
    }
}

// A press is reported within the promised latency of its tone's end, whatever the pieces.
TEST(ValidatorEdges, ReportedWithinTheLatency) {
    CSignal signal(8000);
    signal.Gap(50).Key('5', 60, {-10}, Placement::Left).Gap(400);
    CPressLog presses;
    CKeyValidator validator(&presses);
    validator.Restart(8000);
    const std::uint64_t toneEnd = signal.FramesFor(110);
    std::uint64_t reportedAt = 0;
    for (std::size_t at = 0; at < signal.FrameCount() && presses.m_Presses.empty(); at += 7) {
        validator.TakeFrames(signal.Bytes() + at * 4, std::min<std::size_t>(7, signal.FrameCount() - at), 1);
        reportedAt = validator.GetFrameCount();
    }
    ASSERT_EQ(presses.Keys(), "5");
    EXPECT_LE(reportedAt, toneEnd + validator.GetLatencyFrames());
    EXPECT_GT(reportedAt, toneEnd);
}

} // namespace
