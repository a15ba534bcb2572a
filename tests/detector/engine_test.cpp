// The engine through OnData: channel mixing, frame counting, refused formats, the staggered
// block timing at every rate, and the vector kernels against the plain one.
#include "RecordingWnd.h"
#include "TraceCapture.h"
#include "tests/support/DtmfSignal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using quavix::test::CSignal;
using quavix::test::KeyShape;
using quavix::test::PlacementForMode;

namespace {

// Feeds raw stereo 16-bit bytes straight into the engine, without a device, and checks the filter
// banks and the posts that come out. Most tests run once for each kernel the machine supports and
// hold them all to the same exact numbers. The engine has three banks that work on overlapping
// blocks a third of a block apart. A bank that completes its block posts its powers and then a
// maximum, and starts again from zero. The last test uses the plain kernel's posts and trace as
// the reference for the others.
std::vector<unsigned char> Frame(std::int16_t left, std::int16_t right) {
    std::vector<unsigned char> bytes(4);
    std::memcpy(bytes.data(), &left, 2);
    std::memcpy(bytes.data() + 2, &right, 2);
    return bytes;
}

// Plain has to stay first in the list: the bit-identity test stores its run as the reference
// before it compares the others. Kernels the processor cannot run are left out, so the tests still
// pass on such a machine with less covered.
std::vector<BankKernel> Kernels() {
    std::vector<BankKernel> kernels;
    for (BankKernel k : {BankKernel::Plain, BankKernel::Baseline, BankKernel::Avx2}) {
        if (BankKernelAvailable(k)) {
            kernels.push_back(k);
        }
    }
    return kernels;
}

// Modes 0 to 3 give left plus right, left, right, and left minus right, each divided by 32767.
// Nothing is halved, so two full-scale channels reach 2.0. The sum must be formed in more than 16
// bits: -32768 minus 32767 is -65535.
struct MixCase {
    std::int32_t mode;
    std::int16_t left;
    std::int16_t right;
    double sample;
};

TEST(Engine, EachModeMixesTheFrameToOneSample) {
    const MixCase cases[] = {
        {0, 32767, -32767, 0.0},          {1, 32767, -32767, 1.0},
        {2, 32767, -32767, -1.0},         {3, 32767, -32767, 2.0},
        {1, -32768, 5, -32768 / 32767.0}, {2, 5, -32768, -32768 / 32767.0},
        {0, 32767, 32767, 2.0},           {3, -32768, 32767, -65535 / 32767.0},
        {0, 1000, 2000, 3000 / 32767.0},
    };
    for (BankKernel kernel : Kernels()) {
        for (const MixCase& c : cases) {
            RecordedDetector rd(8000, kernel);
            rd.detector.SetChannel(c.mode);
            const auto bytes = Frame(c.left, c.right);
            ASSERT_TRUE(rd.Feed(bytes.data(), 4));
            // From a zero state the first output of every filter is the sample itself.
            for (int k = 0; k < 8; ++k) {
                // Compared exactly, not within a tolerance, so each kernel must convert and scale
                // the sample in the same way.
                EXPECT_EQ(rd.detector.GetBank(0).m_S1[k], c.sample)
                    << BankKernelName(kernel) << " mode " << c.mode << " tone " << k;
            }
        }
    }
}

TEST(Engine, TakesWholeFramesAndIgnoresAPartialOne) {
    // Bytes given and frames expected, four bytes to a frame: 10 bytes make 2 frames and the last
    // 2 bytes count for nothing. Zero and negative counts are accepted and change nothing. The
    // largest case stays at 100 frames, below the block of 204, so bank 0 has not wrapped and its
    // count equals the frames.
    const std::pair<std::int32_t, std::uint64_t> cases[] = {{10, 2}, {4, 1},  {3, 0},
                                                            {0, 0},  {-4, 0}, {400, 100}};
    std::vector<unsigned char> bytes(400, 0);
    for (BankKernel kernel : Kernels()) {
        for (const auto& [count, frames] : cases) {
            RecordedDetector rd(8000, kernel);
            EXPECT_TRUE(rd.Feed(bytes.data(), count));
            EXPECT_EQ(rd.detector.GetFrameCount(), frames) << count;
            EXPECT_EQ(rd.detector.GetBank(0).m_Count, static_cast<std::int32_t>(frames)) << count;
        }
    }
}

TEST(Engine, RefusesAFormatOtherThanStereo16Bit) {
    const std::pair<std::uint16_t, std::uint16_t> formats[] = {{1, 16}, {2, 8}, {1, 8}, {2, 24}};
    // 100 ms is 800 frames, several blocks' worth, so an engine that took the data would certainly
    // post something.
    const CSignal signal = CSignal(8000).Key('5', 100);
    for (const auto& [channels, bits] : formats) {
        CRecordingWnd wnd;
        CInGoerzel detector(&wnd);
        detector.PrepareEngine();
        // The setter accepts these formats; it is OnData that refuses them.
        ASSERT_TRUE(detector.SetWaveFormat(8000, channels, bits));
        EXPECT_FALSE(detector.OnData(signal.Bytes(), signal.ByteCount()));
        EXPECT_TRUE(wnd.m_Posts.empty());
        for (int i = 0; i < 3; ++i) {
            // The counts are still 0, 68 and 136, the head starts given by PrepareEngine, so not
            // one frame was consumed before the refusal.
            EXPECT_EQ(detector.GetBank(i).m_Count, 68 * i);
            EXPECT_EQ(detector.GetBank(i).m_S1[0], 0.0);
        }
    }
}

// The counts are n * i / 3 rounded down, and a bank first ends after the frames it still lacks.
// For n = 281 the counts are 0, 93 and 187, so the ends are 281 - 187 = 94, 281 - 93 = 188 and
// 281. Bank 2 has the largest head start and finishes first, hence the reversed order of
// firstEnds.
struct BlockTiming {
    std::uint32_t rate;
    std::int32_t n;
    std::int32_t counts[3];
    std::uint64_t firstEnds[3]; // banks 2, 1, 0
};

class Timing : public ::testing::TestWithParam<BlockTiming> {};

TEST_P(Timing, BanksAreStaggeredByAThirdOfABlock) {
    const BlockTiming& t = GetParam();
    for (BankKernel kernel : Kernels()) {
        RecordedDetector rd(t.rate, kernel);
        ASSERT_EQ(rd.detector.GetBlockLen(), t.n);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rd.detector.GetBank(i).m_Count, t.counts[i]);
        }
        // Silence in uneven pieces, enough for three blocks of every bank.
        const std::vector<unsigned char> silence(static_cast<std::size_t>(t.n) * 4 * 4, 0);
        // Each size is a multiple of 4, so no frame is split, but block ends fall in the middle of
        // pieces and the engine has to carry its counts from call to call.
        const std::size_t pieces[] = {4, 12, 400, 1364, 8, 4096};
        for (std::size_t fed = 0, i = 0; fed < silence.size(); ++i) {
            const std::size_t piece = std::min(pieces[i % 6], silence.size() - fed);
            rd.Feed(silence.data() + fed, static_cast<std::int32_t>(piece));
            fed += piece;
        }
        const auto records = rd.wnd.OfType(WM_DTMF_MAGNITUDES);
        // The silence is four blocks long, so each bank finishes four times and 12 records come;
        // the first nine are checked.
        ASSERT_GE(records.size(), 9U);
        for (std::size_t j = 0; j < 9; ++j) {
            // Blocks end in the rotation 2, 1, 0, and each bank comes round again after n frames.
            // At 8000, j = 4 is the second end of bank 1: 136 + 204 = 340.
            EXPECT_EQ(records[j].frame, t.firstEnds[j % 3] + j / 3 * static_cast<std::uint64_t>(t.n))
                << BankKernelName(kernel) << " block " << j;
        }
        // Each block: the record, then the maximum (0 for silence); no key, no trace.
        ASSERT_EQ(rd.wnd.m_Posts.size(), records.size() * 2);
        for (std::size_t j = 0; j < rd.wnd.m_Posts.size(); ++j) {
            EXPECT_EQ(rd.wnd.m_Posts[j].message, j % 2 == 0 ? WM_DTMF_MAGNITUDES : WM_DTMF_MAXIMUM);
        }
        EXPECT_EQ(rd.wnd.m_Posts[1].wParam, 0U);
    }
}

// Blocks of 281, 562 and 1124 frames do not divide by three, so these rates check the rounding of
// the head starts; the others divide evenly.
INSTANTIATE_TEST_SUITE_P(DialogRates, Timing,
                         ::testing::Values(BlockTiming{8000, 204, {0, 68, 136}, {68, 136, 204}},
                                           BlockTiming{11025, 281, {0, 93, 187}, {94, 188, 281}},
                                           BlockTiming{16000, 408, {0, 136, 272}, {136, 272, 408}},
                                           BlockTiming{22050, 562, {0, 187, 374}, {188, 375, 562}},
                                           BlockTiming{32000, 816, {0, 272, 544}, {272, 544, 816}},
                                           BlockTiming{44100, 1124, {0, 374, 749}, {375, 750, 1124}},
                                           BlockTiming{48000, 1224, {0, 408, 816}, {408, 816, 1224}}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST(Engine, TheRecordIsACopyOfTheFinishedBanksPowers) {
    const CSignal signal = CSignal(8000).Key('9', 30);
    for (BankKernel kernel : Kernels()) {
        RecordedDetector rd(8000, kernel);
        // Exactly the 68 frames bank 2 lacks after its head start of 136, so it alone finishes.
        // Bank 1 moves from 68 to 136 and has no powers yet.
        rd.Feed(signal.Bytes(), 68 * 4);
        ASSERT_EQ(rd.wnd.m_Posts.size(), 2U);
        ASSERT_TRUE(rd.wnd.m_Posts[0].hasRecord);
        const CMagnitudes& power = rd.detector.GetBank(2).m_Power;
        EXPECT_GT(power[2], 0.0);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(rd.wnd.m_Posts[0].record[k], power[k]);
            // The filter state is cleared for the next block while m_Power keeps the finished
            // result.
            EXPECT_EQ(rd.detector.GetBank(2).m_S1[k], 0.0);
            EXPECT_EQ(rd.detector.GetBank(1).m_Power[k], 0.0);
        }
        EXPECT_EQ(rd.detector.GetBank(2).m_Count, 0);
        EXPECT_EQ(rd.detector.GetBank(1).m_Count, 136);
    }
}

TEST(Engine, ARefusedPostDoesNotLeakTheRecord) {
    CRefusingWnd wnd;
    CInGoerzel detector(&wnd);
    detector.PrepareEngine();
    const CSignal signal = CSignal(8000).Key('1', 200);
    // A refused post is no failure of OnData: it goes on and returns true.
    EXPECT_TRUE(detector.OnData(signal.Bytes(), signal.ByteCount()));
    // 1600 frames end 7, 8 and 8 blocks in the three banks, so the 23 records alone pass the
    // limit.
    EXPECT_GT(wnd.m_Refused, 20); // the leak checker of the sanitizer build sees any record kept
}

// Every kernel, fed the same input in the same pieces, posts exactly what the plain
// GoertzelStep path posts: same messages, same order, bit-identical powers, same frames, and
// the same trace lines.
TEST(Engine, VectorKernelsAreBitIdenticalToThePlainPath) {
    // A fixed seed gives the same piece lengths on each run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    for (std::uint32_t rate : {8000U, 44100U}) {
        CSignal signal(rate, rate);
        signal.Noise(-40);
        const std::string keys = "147*2580369#ABCD";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The keys differ on purpose: the level falls from -6 to -21 dBFS, the twist runs from
            // -2 to 2 dB, the length from 45 to 55 ms, and the placement changes so that each
            // channel mode has keys meant for it.
            KeyShape shape;
            shape.levelDbfs = -6.0 - static_cast<double>(i);
            shape.twistDb = static_cast<double>(i % 5) - 2.0;
            signal
                .Key(keys[i], 45 + 5 * static_cast<double>(i % 3), shape,
                     PlacementForMode(static_cast<int>(i % 4)))
                .Gap(35);
        }
        std::vector<std::int32_t> pieces;
        for (std::int32_t left = signal.ByteCount(); left > 0;) {
            // Pieces of 1 to 700 whole frames, the last cut to what is left. At 8000 one piece can
            // hold several block ends, while at 44100 a block of 1124 spans at least two pieces.
            const std::int32_t piece = std::min(left, 4 * static_cast<std::int32_t>(random() % 700 + 1));
            pieces.push_back(piece);
            left -= piece;
        }
        for (int mode = 0; mode < 4; ++mode) {
            std::vector<Posted> reference;
            std::vector<std::string> referenceTrace;
            for (BankKernel kernel : Kernels()) {
                RecordedDetector rd(rate, kernel);
                rd.detector.SetChannel(mode);
                // Created anew for each kernel, so the lines of one run do not mix with those of
                // another.
                CTraceCapture trace;
                std::int32_t at = 0;
                for (std::int32_t piece : pieces) {
                    rd.Feed(signal.Bytes() + at, piece);
                    at += piece;
                }
                if (kernel == BankKernel::Plain) {
                    reference = rd.wnd.m_Posts;
                    referenceTrace = trace.Lines();
                    // Guards the comparison: if the plain run found no key, equal posts would say
                    // little about the key decision.
                    EXPECT_FALSE(rd.wnd.Keys().empty()) << "mode " << mode;
                    continue;
                }
                EXPECT_TRUE(rd.wnd.m_Posts == reference)
                    << BankKernelName(kernel) << " rate " << rate << " mode " << mode;
                EXPECT_EQ(trace.Lines(), referenceTrace) << BankKernelName(kernel);
            }
        }
    }
}

} // namespace
