// The detector's settings: construction values, the threshold table, the decibel conversions
// and the channel mode.
#include "RecordingWnd.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the detector's settings by setting and reading them, without audio or a device. The
// threshold is a plain number that PrepareEngine and ResetThreshold take from a table by the
// format's rate. Twist and signal-to-noise are stored as power ratios but can be set and read in
// decibels, and their setters return the ratio stored. The channel mode is forced into its range
// when set.
TEST(Settings, ConstructionValues) {
    CRecordingWnd wnd;
    CInGoerzel detector(&wnd);
    EXPECT_EQ(detector.GetState(), Stopped);
    EXPECT_EQ(detector.GetFormat().nSamplesPerSec, 8000U);
    EXPECT_EQ(detector.GetFormat().nChannels, 2);
    EXPECT_EQ(detector.GetFormat().wBitsPerSample, 16);
    EXPECT_EQ(detector.GetFormat().nBlockAlign, 4);
    EXPECT_EQ(detector.GetFormat().nAvgBytesPerSec, 32000U);
    // Not the 12.0 the table gives for 8000 Hz: the table is applied only by PrepareEngine or
    // ResetThreshold.
    EXPECT_EQ(detector.GetThreshold(), 10.0);
    EXPECT_EQ(detector.GetTwistRatio(), 0.368);
    EXPECT_EQ(detector.GetSignalNoiseRatio(), 0.07);
    EXPECT_EQ(detector.GetChannel(), 0);
    for (int k = 0; k < 8; ++k) {
        // Twice the cosine of the tone's angle per sample at 8000 Hz. The comparison is exact, so
        // the expression must keep its order of operations.
        EXPECT_EQ(detector.GetCoef(k), std::cos((6.283185307179586 * kDtmfTones[k]) / 8000.0) * 2)
            << k;
    }
    for (int i = 0; i < 3; ++i) {
        // The banks have no head start until PrepareEngine sets one; here they all begin at 0.
        EXPECT_EQ(detector.GetBank(i).m_Count, 0);
        EXPECT_EQ(detector.GetBank(i).m_Power[0], 0.0);
    }
}

struct RateThreshold {
    std::uint32_t rate;
    double threshold;
};

class ThresholdForRate : public ::testing::TestWithParam<RateThreshold> {};

TEST_P(ThresholdForRate, FollowsTheTableAndItsMidpoints) {
    RecordedDetector rd(GetParam().rate);
    EXPECT_EQ(rd.detector.ThresholdForRate(), GetParam().threshold);
    // An open (and so PrepareEngine) replaces any threshold the user set.
    rd.detector.SetThreshold(500.0);
    rd.detector.PrepareEngine();
    EXPECT_EQ(rd.detector.GetThreshold(), GetParam().threshold);
    rd.detector.SetThreshold(0.5);
    EXPECT_EQ(rd.detector.ResetThreshold(), GetParam().threshold);
    EXPECT_EQ(rd.detector.GetThreshold(), GetParam().threshold);
}

// The switch lies halfway between neighbouring rates: between 8000 and 11025 that is 9512.5, so
// 9512 still gives 12 and 9513 gives 24. An exact midpoint, 46050, belongs to the lower rate.
// Rates beyond either end take the end's value, up to the largest 32-bit number.
INSTANTIATE_TEST_SUITE_P(Table, ThresholdForRate,
                         ::testing::Values(RateThreshold{0, 12.0}, RateThreshold{8000, 12.0},
                                           RateThreshold{9512, 12.0}, RateThreshold{9513, 24.0},
                                           RateThreshold{11025, 24.0}, RateThreshold{13512, 24.0},
                                           RateThreshold{13513, 50.0}, RateThreshold{16000, 50.0},
                                           RateThreshold{22050, 96.0}, RateThreshold{32000, 200.0},
                                           RateThreshold{44100, 390.0}, RateThreshold{46050, 390.0},
                                           RateThreshold{46051, 460.0}, RateThreshold{48000, 460.0},
                                           RateThreshold{96000, 460.0}, RateThreshold{0xFFFFFFFFu, 460.0}));

// The scale is for powers, so 100 is 20 dB. Zero has no logarithm and reads as -96 dB, and
// anything below -96 becomes zero; -96 itself is still converted, to about 2.5e-10.
TEST(Settings, DecibelConversionsAndTheFloor) {
    EXPECT_EQ(RatioToDb(0.0), -96.0);
    EXPECT_EQ(RatioToDb(1.0), 0.0);
    EXPECT_DOUBLE_EQ(RatioToDb(100.0), 20.0);
    EXPECT_EQ(DbToRatio(-96.1), 0.0);
    EXPECT_NEAR(DbToRatio(-96.0), 2.51188643e-10, 1e-18);
    EXPECT_EQ(DbToRatio(0.0), 1.0);
    EXPECT_EQ(DbToRatio(-4.0), std::pow(10.0, -4.0 / 10.0));

    RecordedDetector rd;
    EXPECT_NEAR(rd.detector.GetTwistDb(), -4.3415, 1e-4);
    EXPECT_NEAR(rd.detector.GetSignalNoiseDb(), -11.549, 1e-3);
    EXPECT_NEAR(rd.detector.SetTwistDb(-96.0), 2.51188643e-10, 1e-18);
    EXPECT_EQ(rd.detector.SetTwistDb(-96.1), 0.0);
    EXPECT_EQ(rd.detector.GetTwistRatio(), 0.0);
    // Zero reads back as the floor, so -96.1 does not survive the round trip.
    EXPECT_EQ(rd.detector.GetTwistDb(), -96.0);
    EXPECT_EQ(rd.detector.SetSignalNoiseDb(0.0), 1.0);
    EXPECT_EQ(rd.detector.GetSignalNoiseDb(), 0.0);
    EXPECT_EQ(rd.detector.ResetTwist(), 0.368);
    EXPECT_EQ(rd.detector.GetTwistRatio(), 0.368);
    EXPECT_EQ(rd.detector.ResetSignalNoise(), 0.07);
    EXPECT_EQ(rd.detector.GetSignalNoiseRatio(), 0.07);
    // The threshold is linear and unchecked.
    EXPECT_EQ(rd.detector.SetThreshold(-3.5), -3.5);
    EXPECT_EQ(rd.detector.GetThreshold(), -3.5);
}

TEST(Settings, ChannelOutsideItsRangeStoresLeftPlusRight) {
    RecordedDetector rd;
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 0}, {1, 1},  {2, 2},        {3, 3},
                                                           {4, 0}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& [given, stored] : cases) {
        // Puts a nonzero mode in first, so a stored 0 shows that the bad value was replaced by 0
        // and not just ignored.
        rd.detector.SetChannel(3);
        rd.detector.SetChannel(given);
        EXPECT_EQ(rd.detector.GetChannel(), stored) << given;
    }
}

} // namespace
