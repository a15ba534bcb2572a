// The key decision on the eight powers of a finished block: what is posted, in which order,
// and the trace line.
#include "RecordingWnd.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Zero is a real twist setting, used by two cases, so it cannot mean "not set". NaN is unequal
// even to itself and has to be tested with isnan.
constexpr double kDefault = std::numeric_limits<double>::quiet_NaN();

// In p the first four powers are the rows and the last four the columns.
struct DecisionCase {
    const char* name;
    CMagnitudes p;
    char key;   // the posted key, or 0 for none
    bool trace; // whether a trace line is written
    double threshold = 12.0;
    double twistDb = kDefault;        // NaN: the default ratio
    const char* traceStart = nullptr; // the trace line's first fragments, when checked
};

// Values fill the powers from index 0 without a length check, so a list may hold eight at most.
CMagnitudes Powers(std::initializer_list<double> values) {
    CMagnitudes m;
    int k = 0;
    for (double v : values) {
        m[k++] = v;
    }
    return m;
}

// The next double up, the smallest step that can turn a comparison at a limit.
double Above(double v) {
    return std::nextafter(v, std::numeric_limits<double>::infinity());
}
double Below(double v) {
    return std::nextafter(v, 0.0);
}

std::vector<DecisionCase> Cases() {
    // Has to equal the detector's own product to the last bit, since two cases sit exactly on this
    // level and one step above it.
    const double level100 = 100 * CInGoerzel::kDefaultSignalNoise; // L for a strongest power of 100
    // A key needs both tones at the threshold or above, exactly two peaks above the level, and a
    // row to column ratio above the twist. With threshold 12, a strongest power of 12000 is
    // exactly 1000 times it, and 1200 still counts as a third peak; one step higher the level
    // becomes 0.158 * 12000 = 1896, and 1200 no longer counts. By default 37 to 100 passes and 36
    // to 100 does not; 3.0103 dB is a ratio of 2, so 150 to 100 fails and 250 to 100 passes.
    return {
        {"silence", Powers({0, 0, 0, 0, 0, 0, 0, 0}), 0, false},
        {"both_equal_to_threshold_pass", Powers({0, 12, 0, 0, 0, 12, 0, 0}), '5', true},
        {"column_just_below_threshold", Powers({0, 12, 0, 0, 0, Below(12), 0, 0}), 0, false},
        {"row_below_threshold", Powers({5, 0, 0, 0, 100, 0, 0, 0}), 0, false},
        {"at_1000T_level_uses_signal_noise", Powers({12000, 1200, 0, 0, 12000, 0, 0, 0}), 0, true, 12.0,
         kDefault, "see:0 char:1 s/n:-10.000 twist:0.000 row:0 col:4 peaks:3"},
        {"above_1000T_level_is_0_158", Powers({Above(12000), 1200, 0, 0, 12000, 0, 0, 0}), '1', true},
        {"tone_equal_to_level_not_counted", Powers({100, level100, 0, 0, 100, 0, 0, 0}), '1', true},
        {"tone_just_above_level_counted", Powers({100, Above(level100), 0, 0, 100, 0, 0, 0}), 0, true},
        {"equal_rows_lower_chosen", Powers({0, 100, 100, 0, 100, 0, 0, 0}), 0, true, 12.0, kDefault,
         "see:0 char:4 s/n:0.000 twist:0.000 row:1 col:4 peaks:3"},
        {"second_row_tone_above_level", Powers({100, 0, 0, 10, 100, 0, 0, 0}), 0, true},
        {"second_column_tone_above_level", Powers({100, 0, 0, 0, 100, 0, 0, 50}), 0, true},
        {"column_stronger_row_below_twist", Powers({36, 0, 0, 0, 100, 0, 0, 0}), 0, true},
        {"column_stronger_row_above_twist", Powers({37, 0, 0, 0, 100, 0, 0, 0}), '1', true},
        {"row_10x_column_passes_at_0dB", Powers({1000, 0, 0, 0, 100, 0, 0, 0}), '1', true, 12.0, 0.0},
        {"row_100x_column_refused_by_level", Powers({10000, 0, 0, 0, 100, 0, 0, 0}), 0, true, 12.0, 0.0,
         "see:0 char:1 s/n:-96.000 twist:20.000 row:0 col:4 peaks:1"},
        {"twist_above_1_refuses_weak_row", Powers({150, 0, 0, 0, 100, 0, 0, 0}), 0, true, 12.0, 3.0103},
        {"twist_above_1_passes_strong_row", Powers({250, 0, 0, 0, 100, 0, 0, 0}), '1', true, 12.0, 3.0103},
        {"star", Powers({0, 0, 0, 100, 100, 0, 0, 0}), '*', true},
        {"zero", Powers({0, 0, 0, 100, 0, 100, 0, 0}), '0', true},
        {"hash", Powers({0, 0, 0, 100, 0, 0, 100, 0}), '#', true},
        {"D", Powers({0, 0, 0, 100, 0, 0, 0, 100}), 'D', true},
    };
}

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, PostsMaximumThenKeyAndTracesWhenBothTonesPass) {
    const DecisionCase& c = GetParam();
    RecordedDetector rd;
    rd.detector.SetThreshold(c.threshold);
    if (!std::isnan(c.twistDb)) {
        rd.detector.SetTwistDb(c.twistDb);
    }
    CTraceCapture trace;
    CFilterBank bank;
    bank.m_Power = c.p;
    // The powers go straight into the decision, so no samples are needed and limits can be hit
    // exactly.
    rd.detector.DecideKey(bank);

    const auto& posts = rd.wnd.m_Posts;
    // The maximum is posted even for silence; only the key depends on the outcome.
    ASSERT_EQ(posts.size(), c.key != 0 ? 2U : 1U);
    EXPECT_EQ(posts[0].message, WM_DTMF_MAXIMUM);
    double strongest = 0;
    for (double v : c.p.m_Value) {
        strongest = std::max(strongest, v);
    }
    EXPECT_EQ(posts[0].Maximum(), static_cast<float>(strongest));
    if (c.key != 0) {
        EXPECT_EQ(posts[1].message, WM_DTMF_KEY);
        EXPECT_EQ(posts[1].wParam, static_cast<WPARAM>(c.key));
    }
    const auto lines = trace.Lines();
    // A line is written once both tones reach the threshold, also when level or twist then refuses
    // the key.
    ASSERT_EQ(lines.size(), c.trace ? 1U : 0U);
    if (c.trace) {
        EXPECT_EQ(lines[0].substr(0, 5), c.key != 0 ? "see:1" : "see:0");
    }
    if (c.traceStart != nullptr) {
        EXPECT_EQ(lines[0].substr(0, std::string(c.traceStart).size()), c.traceStart);
    }
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Decision, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Decision, EveryRowAndColumnGivesItsKey) {
    const std::string keys = "123A456B789C*0#D";
    RecordedDetector rd;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            CFilterBank bank;
            bank.m_Power[row] = 100;
            bank.m_Power[4 + column] = 100;
            // A new bank each round keeps the earlier tones out; the key is at row * 4 + column,
            // so row 2 with column 1 gives index 9, the '8'.
            rd.detector.DecideKey(bank);
        }
    }
    EXPECT_EQ(rd.wnd.Keys(), keys);
}

TEST(Decision, TraceLineHasTheExactTexts) {
    RecordedDetector rd;
    CTraceCapture trace;
    CFilterBank accepted;
    accepted.m_Power = Powers({100, 0, 0, 0, 50, 0, 0, 0});
    rd.detector.DecideKey(accepted);
    CFilterBank refused;
    // The s/n is the strongest tone not chosen over the strongest of all: 1 / 100 is -20 dB, and
    // with no other tone it reads -96. The twist is row over column, 20 / 100 or -6.990 dB, which
    // refuses the key although the peaks are two.
    refused.m_Power = Powers({20, 0, 0, 1, 100, 0, 0, 0.5});
    rd.detector.DecideKey(refused);
    const auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "see:1 char:1 s/n:-96.000 twist:3.010 row:0 col:4 peaks:2 100.000000 0.000000 "
                        "0.000000 0.000000 50.000000 0.000000 0.000000 0.000000\n");
    EXPECT_EQ(lines[1], "see:0 char:1 s/n:-20.000 twist:-6.990 row:0 col:4 peaks:2 20.000000 0.000000 "
                        "0.000000 1.000000 100.000000 0.000000 0.000000 0.500000\n");
}

TEST(Decision, MaximumCarriesTheFloatBitsOfTheStrongerChosenTone) {
    RecordedDetector rd;
    CFilterBank bank;
    // The column's 0.7 beats the row's 0.3. Both are too weak for a key, so the maximum is the
    // only post.
    bank.m_Power = Powers({0.1, 0.3, 0, 0, 0.05, 0, 0.7, 0});
    rd.detector.DecideKey(bank);
    ASSERT_EQ(rd.wnd.m_Posts.size(), 1U);
    // The message carries the bit pattern of the float; converting the value to an integer would
    // give 0.
    EXPECT_EQ(rd.wnd.m_Posts[0].wParam, std::bit_cast<std::uint32_t>(0.7f));
}

} // namespace
