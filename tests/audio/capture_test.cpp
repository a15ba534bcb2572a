// The capture device's block arithmetic and its hand-over of captured blocks to OnData.
#include "capture_test_fixture.h"

namespace capture_test {
namespace {

struct BlockCase {
    std::uint32_t rate;
    std::uint16_t bits;
    std::int32_t buffs;
    std::int32_t notifyLen;
    std::uint32_t expectedNotifyLen;
    std::uint32_t expectedTimeout;
};

// Default settings at every rate of the dialog, a block alignment that does not divide the
// block length, and changed settings.
const BlockCase kBlockCases[] = {
    {8000, 16, 5, 4096, 4096, 256},  {11025, 16, 5, 4096, 4096, 184}, {16000, 16, 5, 4096, 4096, 128},
    {22050, 16, 5, 4096, 4096, 92},  {32000, 16, 5, 4096, 4096, 64},  {44100, 16, 5, 4096, 4096, 46},
    {48000, 16, 5, 4096, 4096, 42},  {8000, 24, 5, 4096, 4092, 170},  {8000, 16, 3, 1000, 1000, 62},
    {8000, 16, 40, 4096, 4096, 256},
};

class BlockArithmetic : public CaptureFixture, public ::testing::WithParamInterface<BlockCase> {};

// OpenDevice is driven directly in Openning, with no capture thread, so that the computed wait
// timeout is the one in force (a running thread may store its own 30 ms afterwards).
TEST_P(BlockArithmetic, OpenSizesTheRingItsPositionsAndTheTimeout) {
    const BlockCase& c = GetParam();
    RecordingCapture& device = MakeDevice(c.rate, c.bits);
    CWaveSettings settings;
    settings.m_Buffs = c.buffs;
    settings.m_NotifyLen = c.notifyLen;
    ASSERT_TRUE(device.ChangeSettings(settings));

    device.RequestState(Openning);
    device.OpenDevice();

    const std::uint32_t bufferSize = c.expectedNotifyLen * static_cast<std::uint32_t>(c.buffs);
    EXPECT_EQ(device.InNotifyLen(), c.expectedNotifyLen);
    EXPECT_EQ(device.InBufferSize(), bufferSize);
    EXPECT_EQ(device.WaitTimeout(), c.expectedTimeout);
    ASSERT_NE(m_Sim.ActiveCapture(), nullptr);
    EXPECT_EQ(m_Sim.ActiveCapture()->Size(), bufferSize);
    EXPECT_EQ(m_Sim.ActiveCapture()->Format().wBitsPerSample, c.bits);
    EXPECT_EQ(m_Sim.ActiveCapture()->Format().nSamplesPerSec, c.rate);
    for (int i = 0; i < CDirectSoundIn::kMaxNotifyPositions; ++i) {
        const DSBPOSITIONNOTIFY& position = device.NotifyPositions()[i];
        if (i < c.buffs) {
            EXPECT_EQ(position.dwOffset, static_cast<std::uint32_t>(i + 1) * c.expectedNotifyLen - 1) << i;
            EXPECT_EQ(position.hEventNotify, &device.NotifyEvent()) << i;
        } else {
            EXPECT_EQ(position.dwOffset, 0u) << i;
            EXPECT_EQ(position.hEventNotify, nullptr) << i;
        }
    }
    EXPECT_TRUE(Traced("directsound: OpenIn m_InBufferSize " + std::to_string(bufferSize) +
                       " m_InNotifyLen " + std::to_string(c.expectedNotifyLen) + " m_InBuffs " +
                       std::to_string(c.buffs) + "\n"));

    // Closing without a capture thread: the wait fails at once and says so.
    device.Close();
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_FALSE(device.HasBuffer());
    EXPECT_EQ(m_Sim.ActiveCapture(), nullptr);
    EXPECT_TRUE(
        Traced("directsound: CDirectSoundIn::TerminateThreadIn WaitForSingleObject res: 0xffffffff\n"));
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockArithmetic, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                             return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.bits) +
                                    "bit" + std::to_string(info.param.buffs) + "x" +
                                    std::to_string(info.param.notifyLen);
                         });

struct RefusedCase {
    const char* name;
    std::uint16_t bits;
    std::int32_t buffs;
    std::int32_t notifyLen;
};

// Settings that would overrun the position table, make a block shorter than a frame (which
// the capture thread divides by), or leave a ring of one block that is never delivered whole.
const RefusedCase kRefusedCases[] = {
    {"FortyOneBlocks", 16, 41, 4096},       {"NoBlocks", 16, 0, 4096},
    {"OneBlock", 16, 1, 4096},
    {"NegativeBlocks", 16, -3, 4096},       {"BlockShorterThanAFrame", 24, 5, 4},
    {"BlockLengthRoundedToZero", 16, 5, 3}, {"NegativeBlockLength", 16, 5, -4096},
};

class RefusedSettings : public CaptureFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettings, StartFailsWithABoxAndCreatesNoRing) {
    const RefusedCase& c = GetParam();
    RecordingCapture& device = MakeDevice(8000, c.bits);
    CWaveSettings settings;
    settings.m_Buffs = c.buffs;
    settings.m_NotifyLen = c.notifyLen;
    device.ChangeSettings(settings);

    EXPECT_FALSE(device.Start());

    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_FALSE(device.HasThread());
    EXPECT_EQ(m_Sim.Calls("CreateCaptureBuffer"), 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, DXGetErrorString(DSERR_INVALIDPARAM));
    EXPECT_EQ(boxes[0].text.rfind("OpenIn: ", 0), 0u) << boxes[0].text;
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedSettings, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

using HandOver = CaptureFixture;

TEST_F(HandOver, StartRunsTheRingLoopingWithTheDefaultLayout) {
    RecordingCapture& device = StartDevice();
    EXPECT_EQ(device.GetState(), Running);
    EXPECT_TRUE(device.HasThread());
    EXPECT_FALSE(device.KillEvent().IsSet());
    EXPECT_TRUE(m_Sim.ActiveCapture()->Capturing());
    EXPECT_EQ(m_Sim.ActiveCapture()->StartFlags(), DSCBSTART_LOOPING);
    EXPECT_EQ(m_Sim.ActiveCapture()->Size(), 20480u);
    EXPECT_TRUE(Traced("directsound: CDirectSoundIn::CreateThreadIn()\n"));
    EXPECT_TRUE(Traced("directsound: OpenIn m_InBufferSize 20480 m_InNotifyLen 4096 m_InBuffs 5\n"));
}

TEST_F(HandOver, SeveralBlocksAheadArriveInOneCall) {
    RecordingCapture& device = StartDevice();
    ProduceHeld(3 * 4096);
    ASSERT_TRUE(device.WaitForBytes(3 * 4096));

    const auto calls = device.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Pattern(0, 3 * 4096));
    EXPECT_EQ(device.NextCaptureOffset(), 3u * 4096);
}

TEST_F(HandOver, AWrappedReadArrivesAsTwoCallsTheFirstUpToTheEnd) {
    RecordingCapture& device = StartDevice();
    ProduceHeld(3 * 4096);
    ASSERT_TRUE(device.WaitForBytes(3 * 4096));
    ProduceHeld(4 * 4096); // read position: block 2 of the next lap

    ASSERT_TRUE(device.WaitForBytes(7 * 4096));
    const auto calls = device.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], Pattern(3 * 4096, 2 * 4096)); // blocks 3 and 4, up to the end of the ring
    EXPECT_EQ(calls[2], Pattern(5 * 4096, 2 * 4096)); // blocks 0 and 1 of the next lap
    EXPECT_EQ(device.NextCaptureOffset(), 2u * 4096);
    EXPECT_EQ(m_Sim.ActiveCapture()->OutstandingLocks(), 0);
}

TEST_F(HandOver, AWholeLapAheadReadsNothingAndTheNextBlockIsTheNewest) {
    RecordingCapture& device = StartDevice();
    int looked = 0;
    {
        CSingleLock lock(device.Mutex());
        Produce(5 * 4096);
        looked = m_Sim.Calls("GetCurrentPosition");
    }
    // Every look at the position after the mutex was released finds the whole lap.
    ASSERT_TRUE(m_Sim.WaitForCalls("GetCurrentPosition", looked + 1, 10000));
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(m_Sim.Calls("Lock"), 0);

    ProduceHeld(4096);
    ASSERT_TRUE(device.WaitForBytes(4096));
    const auto calls = device.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Pattern(5 * 4096, 4096));
}

TEST_F(HandOver, ATimeoutWakeUpWithLessThanABlockReadsNothing) {
    RecordingCapture& device = StartDevice(48000);
    int looked = 0;
    {
        CSingleLock lock(device.Mutex());
        Produce(4000); // passes no notification position
        looked = m_Sim.Calls("GetCurrentPosition");
    }
    ASSERT_TRUE(m_Sim.WaitForCalls("GetCurrentPosition", looked + 2, 10000));
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(m_Sim.Calls("Lock"), 0);

    Produce(96); // completes the block and passes its position
    ASSERT_TRUE(device.WaitForBytes(4096));
    const auto calls = device.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Pattern(0, 4096));
}

TEST_F(HandOver, SettingsChangedWhileRunningTakeEffectAtTheNextStart) {
    RecordingCapture& device = StartDevice();
    CWaveSettings settings;
    settings.m_NotifyLen = 1024;
    ASSERT_TRUE(device.ChangeSettings(settings));
    EXPECT_EQ(device.InNotifyLen(), 4096u);
    ProduceHeld(4096);
    ASSERT_TRUE(device.WaitForBytes(4096));

    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.InNotifyLen(), 1024u);
    ASSERT_TRUE(device.Start());
    m_Produced = 0;
    ProduceHeld(1024);
    ASSERT_TRUE(device.WaitForBytes(4096 + 1024));
    const auto calls = device.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], Pattern(0, 1024));
}

} // namespace
} // namespace capture_test
