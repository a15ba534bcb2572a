// Failures of every call the playback device makes: at enumeration, device creation and open
// (the start fails, with the boxes the failure calls for), and during refills (the device goes
// on and catches up at the next refill).
#include "event_hog.h"
#include "playback_test_fixture.h"

#include "platform/Thread.h"

namespace playback_test {
namespace {

struct OpenFailureCase {
    const char* what;
    const char* call; // in the simulation's failure table; "thread": no worker can start
    HRESULT result;
    int count;
    int skip;
    bool started;                  // what Start returns
    std::vector<BoxRequest> boxes; // text and title, in order
};

std::string Name(HRESULT hr) {
    return DXGetErrorString(hr);
}

constexpr int kAlways = CSimulatedSoundSystem::kAlways;

const std::vector<OpenFailureCase>& OpenFailureCases() {
    static const std::vector<OpenFailureCase> cases = {
        {"Enumerate",
         "Enumerate",
         DSERR_NODRIVER,
         kAlways,
         0,
         false,
         {{"DirectSoundEnumerate", "DSERR_NODRIVER"}, {"Error DirectSoundEnumerate", "Quavix"}}},
        {"CreatePlayback",
         "CreatePlayback",
         DSERR_ALLOCATED,
         kAlways,
         0,
         false,
         {{"DirectSoundCreate", "DSERR_ALLOCATED"}, {"Error DirectSoundCreate", "Quavix"}}},
        {"SetCooperativeLevel",
         "SetCooperativeLevel",
         E_FAIL,
         kAlways,
         0,
         false,
         {{"SetCooperativeLevel", "E_FAIL"}, {"Error SetCooperativeLevel", "Quavix"}}},
        {"PrimaryBuffer",
         "CreateSoundBuffer",
         DSERR_OUTOFMEMORY,
         kAlways,
         0,
         false,
         {{"CreateSoundBuffer", Name(DSERR_OUTOFMEMORY)}}},
        {"PrimaryFormat",
         "SetFormat",
         DSERR_BADFORMAT,
         kAlways,
         0,
         false,
         {{"m_pDSPrimaryBuffer->SetFormat", "DSERR_BADFORMAT"}}},
        {"PrimaryPlay", "Play", DSERR_NODRIVER, 1, 0, true, {}},
        {"StreamingBuffer",
         "CreateSoundBuffer",
         DSERR_OUTOFMEMORY,
         kAlways,
         1,
         false,
         {{"CreateBuffer", Name(DSERR_OUTOFMEMORY)}}},
        {"QueryNotify",
         "QueryNotify",
         E_NOINTERFACE,
         kAlways,
         0,
         false,
         {{"DSBuffer->QueryInterface(IID_IDirectSoundNotify)", "E_NOINTERFACE"}}},
        {"SetNotificationPositions",
         "SetNotificationPositions",
         DSERR_INVALIDPARAM,
         kAlways,
         0,
         false,
         {{"m_pDSNotify->SetNotificationPositions", Name(DSERR_INVALIDPARAM)}}},
        {"PrefillLock", "Lock", DSERR_BUFFERLOST, kAlways, 0, false, {{"Lock", "DSERR_BUFFERLOST"}}},
        {"StreamingPlay",
         "Play",
         DSERR_NODRIVER,
         kAlways,
         1,
         false,
         {{"m_pDSBuffer->Start", "DSERR_NODRIVER"}}},
        {"Thread", "thread", S_OK, 0, 0, false, {}},
    };
    return cases;
}

class OpenFailure : public audio_test::StartFailureTest<PlaybackFixture, OpenFailureCase> {};

// A failed start leaves the device Stopped with no worker, ring or file, and shows exactly the
// boxes of its failure (none when the device is only missing its playback object).
TEST_P(OpenFailure, LeavesTheDeviceStoppedWithItsBoxes) {
    const OpenFailureCase& c = GetParam();
    Force(c.call, c.result, c.count, c.skip);
    RecordingPlayer& player = MakePlayer(WriteWave("fail.wav", Pcm(44100, 2, 16), Pattern(8000)));
    EXPECT_EQ(player.Start(), c.started);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(player.GetState(), c.started ? Running : Stopped);
    EXPECT_EQ(player.HasThread(), c.started);
    EXPECT_EQ(player.HasFile(), c.started);
    if (!c.started) {
        EXPECT_EQ(m_Sim.ActivePlayback(), nullptr);
    }
    EXPECT_FALSE(player.Start());
    EXPECT_EQ(player.Stop(), c.started);
    EXPECT_EQ(player.GetState(), Stopped);
}

INSTANTIATE_TEST_SUITE_P(Calls, OpenFailure, ::testing::ValuesIn(OpenFailureCases()),
                         [](const auto& info) { return std::string(info.param.what); });

struct LimitCase {
    const char* what;
    WAVEFORMATEX format;
    std::int32_t notifyLen;
    std::int32_t buffs;
    const char* text;
};

class RingLimits : public PlaybackFixture, public ::testing::WithParamInterface<LimitCase> {};

// Settings and formats outside what the ring can hold are refused at the open, before any
// streaming buffer exists, rather than overflowing the position table or dividing by zero.
TEST_P(RingLimits, AreRefusedAtOpen) {
    const LimitCase& c = GetParam();
    RecordingPlayer& player =
        MakePlayer(WriteWave("limits.wav", c.format, Pattern(8000)), c.notifyLen, c.buffs);
    EXPECT_FALSE(player.Start());
    EXPECT_EQ(Boxes(), (std::vector<BoxRequest>{{c.text, Name(DSERR_INVALIDPARAM)}}));
    EXPECT_EQ(m_Sim.Calls("CreateSoundBuffer"), 1); // the primary buffer's only
    EXPECT_EQ(player.GetState(), Stopped);
}

WAVEFORMATEX WithAlign(WAVEFORMATEX f, std::uint16_t align, std::uint32_t byteRate) {
    f.nBlockAlign = align;
    f.nAvgBytesPerSec = byteRate;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RingLimits,
    ::testing::Values(
        LimitCase{"Buffs41", Pcm(44100, 2, 16), 4096, 41, "m_Settings.m_Buffs (1 to 40)"},
        LimitCase{"Buffs0", Pcm(44100, 2, 16), 4096, 0, "m_Settings.m_Buffs (1 to 40)"},
        LimitCase{"BlockAlign0", WithAlign(Pcm(44100, 2, 16), 0, 176400), 4096, 5, "m_Format.nBlockAlign"},
        LimitCase{"ByteRate0", WithAlign(Pcm(44100, 2, 16), 4, 0), 4096, 5, "m_Format.nAvgBytesPerSec"},
        LimitCase{"BlockShorterThanAFrame", Pcm(44100, 2, 16), 3, 5, "m_OutNotifyLen"},
        LimitCase{"RingOver2GiB", Pcm(44100, 2, 16), 0x7FFFFFF0, 2, "m_OutNotifyLen"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PlaybackFixture, FortyBlocksAreTheMost) {
    RecordingPlayer& player = MakePlayer(WriteWave("forty.wav", Pcm(8000, 1, 8), Pattern(8000)), 256, 40);
    ASSERT_TRUE(player.Start());
    EXPECT_EQ(player.OutBufferSize(), 256u * 40);
    EXPECT_EQ(player.NotifyPositions()[39].dwOffset, 256u * 40 - 1);
}

struct RefillFailureCase {
    const char* what;
    const char* call;
    HRESULT result;
    int count;
    bool lost;                     // the buffer's memory is lost when the refill comes
    int restores;                  // Restore calls until the refill succeeded
    int lostTraces;                // "DSERR_BUFFERLOST == hr" lines
    std::vector<BoxRequest> boxes; // shown on the worker
};

class RefillFailure : public PlaybackFixture, public ::testing::WithParamInterface<RefillFailureCase> {};

// A refill that fails is reported and abandoned, with nothing left locked and nothing handed to
// OnData; the device stays Running and a later refill fills everything played meanwhile. A lost
// buffer is restored once per refill.
TEST_P(RefillFailure, IsReportedAndMadeUpLater) {
    const RefillFailureCase& c = GetParam();
    const auto data = Pattern(30000);
    RecordingPlayer& player = MakePlayer(WriteWave("refill.wav", Pcm(44100, 2, 16), data));
    ASSERT_TRUE(player.Start());
    if (c.call != nullptr) {
        m_Sim.Fail(c.call, c.result, c.count);
    }
    Speaker().SetLost(c.lost);
    Hear(4096);
    ASSERT_TRUE(WaitForRefill());
    EXPECT_EQ(player.GetState(), Running);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(m_Sim.Calls("Restore"), c.restores);
    EXPECT_EQ(TracesContaining("DSERR_BUFFERLOST == hr"), c.lostTraces);
    const auto calls = player.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].offset, 0u);
    EXPECT_EQ(calls[0].bytes, Cyclic(data, 20480, 4096));
    EXPECT_EQ(Speaker().OutstandingLocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefillFailure,
    ::testing::Values(
        RefillFailureCase{"Position",
                          "GetCurrentPosition",
                          E_FAIL,
                          1,
                          false,
                          0,
                          0,
                          {{"DirectSound->GetCurrentPosition", "E_FAIL"}}},
        RefillFailureCase{"Lock", "Lock", DSERR_INVALIDCALL, 1, false, 0, 0, {{"Lock", "DSERR_INVALIDCALL"}}},
        RefillFailureCase{"LostOnce", "Lock", DSERR_BUFFERLOST, 1, false, 1, 1, {}},
        RefillFailureCase{
            "LostTwice", "Lock", DSERR_BUFFERLOST, 2, false, 1, 1, {{"Lock", "DSERR_BUFFERLOST"}}},
        RefillFailureCase{"LostUntilRestored", nullptr, S_OK, 0, true, 1, 1, {}},
        RefillFailureCase{"RestoreFails", "Restore", E_FAIL, 1, true, 2, 2, {{"Lock", "DSERR_BUFFERLOST"}}}),
    [](const auto& info) { return std::string(info.param.what); });

// A file whose data ends before its "data" chunk says: the read fails inside a refill, which
// is reported, unlocks what it locked and hands nothing on; the looping read then starts the
// file again and the stream goes on from its start.
TEST_F(PlaybackFixture, FailedFileReadUnlocksAndGoesOn) {
    const auto data = Pattern(30000);
    RecordingPlayer& player =
        MakePlayer(WriteWave("short.wav", Pcm(44100, 2, 16), data, 16, std::int64_t{40000}));
    ASSERT_TRUE(player.Start());
    Hear(16384);
    ASSERT_TRUE(WaitForRefill());
    const auto boxes = Boxes();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), BoxRequest{"Write", "E_FAIL"}), boxes.end());
    EXPECT_EQ(Speaker().OutstandingLocks(), 0);
    const auto calls = player.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, Cyclic(data, 0, 16384));
    EXPECT_EQ(player.GetState(), Running);
}

// A playback device that can no longer play, as the capture device: its device gone (every
// wake-up fails with DSERR_NODRIVER) or its worker unable to wait. One box per loss, a trace
// line at each failed wake-up, the lost flag until the next Start, and Stop and Start as before.
TEST_F(PlaybackFixture, AGoneDeviceAsksForOneBoxPerLossAndStartsAgain) {
    RecordingPlayer& player = MakePlayer(WriteWave("gone.wav", Pcm(48000, 2, 16), Pattern(30000)));
    ASSERT_TRUE(player.Start());
    const int looked = m_Sim.Calls("GetCurrentPosition");
    m_Sim.Fail("GetCurrentPosition", DSERR_NODRIVER, CSimulatedSoundSystem::kAlways);
    ASSERT_TRUE(m_Sim.WaitForCalls("GetCurrentPosition", looked + 4, 10000));
    EXPECT_GE(TracesContaining("directsound: DirectSound->GetCurrentPosition hr=0x88780078"), 3);
    EXPECT_EQ(Boxes(), (std::vector<BoxRequest>{{"DirectSound->GetCurrentPosition", "DSERR_NODRIVER"}}));
    EXPECT_TRUE(player.IsDeviceLost());
    EXPECT_EQ(player.GetState(), Running);
    ASSERT_TRUE(player.Stop());
    EXPECT_TRUE(player.IsDeviceLost());
    m_Sim.ClearFailures();
    ASSERT_TRUE(player.Start());
    EXPECT_FALSE(player.IsDeviceLost());
    Hear(4096);
    EXPECT_TRUE(WaitForRefill());
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(PlaybackFixture, AFailedWaitIsReportedAndTheDeviceStopsAndStartsAsBefore) {
    RecordingPlayer& player = MakePlayer(WriteWave("wait.wav", Pcm(48000, 2, 16), Pattern(30000)));
    {
        quavix::test::EventHog hog(player.NotifyEvent());
        ASSERT_TRUE(player.Start());
        ASSERT_TRUE(WaitUntil([&] { return !Boxes().empty(); }));
        EXPECT_EQ(Boxes(), (std::vector<BoxRequest>{{"WaitForMultipleObjects", "E_FAIL"}}));
        EXPECT_TRUE(
            Traced("directsound: !!!!!!!!!!!!! CDirectSoundOut::WorkThread Unknown Event !!!!!!!!!!!!!!!!!!!!\n"));
        EXPECT_TRUE(player.IsDeviceLost());
        ASSERT_TRUE(player.Stop());
        EXPECT_TRUE(Traced(kWaitEndedLine));
    }
    ASSERT_TRUE(player.Start());
    EXPECT_FALSE(player.IsDeviceLost());
    Hear(4096);
    EXPECT_TRUE(WaitForRefill());
}

} // namespace
} // namespace playback_test
