// The presses of two channels decoded each on its own, as one list: which presses are one, which
// channel a press belongs to, and when a press is handed on while the sound still comes.
#include "detector/ChannelPressMerge.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 8000;

CKeyPress Press(char key, std::uint64_t start, std::uint64_t end, double dbfs) {
    return CKeyPress{key, start, end, dbfs, dbfs};
}

struct Heard {
    int channel; // from 0
    CKeyPress press;
};

struct MergeCase {
    const char* name;
    std::vector<Heard> heard;
    std::string expected; // "channel:key@start" per press, in order
};

void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Text(const std::vector<CChannelPress>& presses) {
    std::string text;
    for (const CChannelPress& p : presses) {
        text += (text.empty() ? "" : " ") + std::to_string(p.channel) + ":" + p.press.key + "@" +
                std::to_string(p.press.startFrame);
    }
    return text;
}

class ChannelPressMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ChannelPressMerge, OnePressPerKeyHeardTheChannelWhereItBelongs) {
    const MergeCase& c = GetParam();
    CChannelPressMerge merge(2, kRate);
    for (const Heard& h : c.heard) {
        merge.Add(h.channel, h.press);
    }
    EXPECT_EQ(Text(merge.Finish()), c.expected);
    EXPECT_EQ(Text(merge.Finish()), "") << "each press once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelPressMerge,
    ::testing::Values(
        MergeCase{
            "alike_on_both", {{0, Press('5', 800, 1360, -10)}, {1, Press('5', 800, 1360, -10)}}, "0:5@800"},
        MergeCase{
            "panned_3_db", {{0, Press('5', 800, 1360, -10)}, {1, Press('5', 802, 1360, -13)}}, "0:5@800"},
        MergeCase{
            "leak_26_db_down", {{0, Press('5', 800, 1360, -12)}, {1, Press('5', 830, 1330, -38)}}, "1:5@800"},
        MergeCase{
            "stronger_right", {{0, Press('5', 830, 1330, -30)}, {1, Press('5', 800, 1360, -10)}}, "2:5@800"},
        MergeCase{"left_alone", {{0, Press('1', 800, 1360, -20)}}, "1:1@800"},
        MergeCase{"two_keys_at_once",
                  {{0, Press('1', 800, 1360, -20)}, {1, Press('2', 820, 1380, -20)}},
                  "1:1@800 2:2@820"},
        MergeCase{"same_key_one_after_the_other",
                  {{0, Press('3', 800, 1360, -20)}, {1, Press('3', 1400, 1960, -20)}},
                  "1:3@800 2:3@1400"},
        MergeCase{"in_order_of_start",
                  {{1, Press('4', 100, 600, -20)},
                   {0, Press('6', 2000, 2600, -20)},
                   {1, Press('7', 3000, 3600, -20)},
                   {0, Press('8', 1000, 1600, -20)}},
                  "2:4@100 1:8@1000 1:6@2000 2:7@3000"}),
    [](const auto& info) { return std::string(info.param.name); });

// While the sound comes, a press waits until the other channel can no longer report its copy:
// frames past its end by the validator's latency, and no press in progress there that began
// before its end.
TEST(ChannelPressMergeStream, APressWaitsForTheOtherChannel) {
    CChannelPressMerge merge(2, kRate);
    const std::uint64_t none = CChannelPressMerge::kNone;
    merge.Add(0, Press('9', 800, 1360, -10));
    EXPECT_EQ(Text(merge.Take(1400, {none, none})), "") << "the right's copy may still come";
    EXPECT_EQ(Text(merge.Take(4000, {none, 1000})), "") << "a press in progress on the right began inside it";
    merge.Add(1, Press('9', 805, 1358, -11));
    EXPECT_EQ(Text(merge.Take(4000, {none, none})), "0:9@800");
    // A settled press waits for an earlier one still unsettled: the order of start holds.
    merge.Add(1, Press('1', 5000, 5900, -10));
    merge.Add(0, Press('2', 5200, 5400, -10));
    EXPECT_EQ(Text(merge.Take(5850, {none, none})), "");
    EXPECT_EQ(Text(merge.Take(6400, {none, none})), "2:1@5000 1:2@5200");
    EXPECT_EQ(Text(merge.Finish()), "");
}

} // namespace
