// The detector's own presses made from its messages: when a press begins and ends, and which
// levels it keeps, for sequences of decisions written as one character per block.
#include "detector/DetectorPresses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 100;        // frames per block in these sequences
constexpr double kOffsetDb = -6.0; // stands in for the channel sum's offset

class CRecordingSink : public IDetectorPressSink {
public:
    void OnPressBegin(const CKeyPress& press) override { begun.push_back(press); }
    void OnPressEnd(const CKeyPress& press) override { ended.push_back(press); }
    std::vector<CKeyPress> begun;
    std::vector<CKeyPress> ended;
};

// A power whose level is db in the mixed sample: (a * N / 2)^2 for a sine of amplitude a.
double PowerAt(double db) {
    const double a = std::pow(10.0, db / 20.0);
    return (a * kBlock / 2) * (a * kBlock / 2);
}

// Feeds one block per character: '.' a decision without a key, any other character its key.
// Block i is decided at frame (i + 1) * kBlock with the row tone at rowDb[i] (if given) and the
// column tone 3 dB below it. The stream ends after the last block plus tail frames.
CRecordingSink Feed(const std::string& blocks, const std::vector<double>& rowDb = {},
                    std::uint64_t tail = 0) {
    CRecordingSink sink;
    CDetectorPresses presses(&sink, kBlock, kOffsetDb);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const double db = i < rowDb.size() ? rowDb[i] : -10.0;
        CMagnitudes m;
        m[1] = PowerAt(db);
        m[6] = PowerAt(db - 3.0);
        const std::uint64_t frame = (i + 1) * kBlock;
        presses.OnMagnitudes(m);
        presses.OnDecision(frame);
        if (blocks[i] != '.') {
            presses.OnKey(blocks[i], frame);
        }
    }
    presses.Finish(blocks.size() * kBlock + tail);
    return sink;
}

struct Span {
    char key;
    std::uint64_t start; // in blocks
    std::uint64_t end;
};

TEST(DetectorPresses, BeginsAndEndsAtTheDecisionsThatSeeAndLoseTheKey) {
    const struct {
        const char* blocks;
        std::vector<Span> presses;
    } rows[] = {
        {"..11..", {{'1', 3, 5}}},             // ends at the first decision without it
        {"1122", {{'1', 1, 3}, {'2', 3, 4}}},  // another key ends it at once
        {"11.11", {{'1', 1, 3}, {'1', 4, 5}}}, // one gap makes two presses
        {"..", {}},
        {".555", {{'5', 2, 4}}}, // still sounding: ends with the stream
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.blocks);
        const CRecordingSink sink = Feed(row.blocks);
        ASSERT_EQ(sink.ended.size(), row.presses.size());
        ASSERT_EQ(sink.begun.size(), row.presses.size());
        for (std::size_t i = 0; i < row.presses.size(); ++i) {
            EXPECT_EQ(sink.ended[i].key, row.presses[i].key);
            EXPECT_EQ(sink.ended[i].startFrame, row.presses[i].start * kBlock);
            EXPECT_EQ(sink.ended[i].endFrame, row.presses[i].end * kBlock);
            EXPECT_EQ(sink.begun[i].startFrame, sink.begun[i].endFrame);
        }
    }
}

TEST(DetectorPresses, EndsAtTheLastDecisionWhenTheStreamEndsAfterTheKeyWasLost) {
    const CRecordingSink sink = Feed("77.", {}, 37);
    ASSERT_EQ(sink.ended.size(), 1u);
    EXPECT_EQ(sink.ended[0].endFrame, 3u * kBlock);
    const CRecordingSink sounding = Feed("77", {}, 37);
    ASSERT_EQ(sounding.ended.size(), 1u);
    EXPECT_EQ(sounding.ended[0].endFrame, 2u * kBlock + 37);
}

TEST(DetectorPresses, KeepsTheStrongestBlockOfEachToneWithTheChannelOffset) {
    const CRecordingSink sink = Feed("999.", {-20.0, -8.0, -14.0, -1.0});
    ASSERT_EQ(sink.ended.size(), 1u);
    EXPECT_NEAR(sink.begun[0].rowDbfs, -20.0 + kOffsetDb, 1e-9);
    EXPECT_NEAR(sink.ended[0].rowDbfs, -8.0 + kOffsetDb,
                1e-9); // not the last block's -1 dB: the key was gone
    EXPECT_NEAR(sink.ended[0].colDbfs, -11.0 + kOffsetDb, 1e-9);
    CRecordingSink silent;
    EXPECT_EQ(CDetectorPresses(&silent, kBlock, 0).Dbfs(0.0), -200.0);
}

} // namespace
