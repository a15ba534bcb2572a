// The playback device's list, device choice, files it refuses, and how it stops: while a
// refill waits for the mutex, at destruction, and before a new start.
#include "playback_test_fixture.h"

#include <cstring>

namespace playback_test {
namespace {

// The default device comes first without an identifier; the primary buffer of the chosen
// device is set to the device's format and keeps playing.
TEST_F(PlaybackFixture, ListsDevicesAndCreatesTheChosenOne) {
    RecordingPlayer& player = MakePlayer("");
    ASSERT_EQ(player.GetDeviceCount(), 2);
    EXPECT_EQ(player.GetDeviceName(0), "Simulated default playback");
    EXPECT_EQ(player.GetDeviceName(1), "Simulated speakers");
    EXPECT_EQ(player.DeviceIds(), (std::vector<SoundDeviceId>{"", "sim-playback-1"}));
    EXPECT_EQ(m_Sim.OpenedPlayback(), (std::vector<SoundDeviceId>{""}));

    for (const int outside : {-1, 2}) {
        player.CreateDevice(outside);
    }
    EXPECT_EQ(m_Sim.OpenedPlayback(), (std::vector<SoundDeviceId>{""}));

    ASSERT_TRUE(player.SetWaveFormat(8000, 2, 16));
    player.CreateDevice(1);
    EXPECT_EQ(m_Sim.OpenedPlayback(), (std::vector<SoundDeviceId>{"", "sim-playback-1"}));
    ASSERT_NE(m_Sim.Primary(), nullptr);
    EXPECT_TRUE(m_Sim.Primary()->Playing());
    EXPECT_TRUE(m_Sim.Primary()->Looping());
    const WAVEFORMATEX primary = m_Sim.Primary()->Format();
    EXPECT_EQ(std::memcmp(&primary, &player.GetFormat(), 16), 0);
    EXPECT_TRUE(Boxes().empty());

    // Only a stopped device changes its device.
    ASSERT_TRUE(player.Start());
    player.CreateDevice(0);
    EXPECT_EQ(m_Sim.OpenedPlayback().size(), 2u);
}

// A file that opens but is not PCM fails the start without a box; a missing one fails it with
// the box naming the step and the code.
TEST_F(PlaybackFixture, RefusesFilesItCannotPlay) {
    struct Row {
        const char* what;
        std::string file;
        std::vector<BoxRequest> boxes;
    };
    WAVEFORMATEX floats = Pcm(44100, 2, 32);
    floats.wFormatTag = 3;
    const Row rows[] = {
        {"not PCM", WriteWave("float.wav", floats, Pattern(8000), 18), {}},
        {"missing", audio_test::TempPath("no-such-file.wav"), {{"FileOpen - Read", "E_FAIL"}}},
    };
    for (const Row& r : rows) {
        m_Boxes.clear();
        RecordingPlayer& player = MakePlayer(r.file);
        EXPECT_FALSE(player.Start()) << r.what;
        EXPECT_EQ(Boxes(), r.boxes) << r.what;
        EXPECT_EQ(player.GetState(), Stopped) << r.what;
        EXPECT_FALSE(player.HasFile()) << r.what;
        EXPECT_FALSE(player.HasThread()) << r.what;
        EXPECT_EQ(m_Sim.ActivePlayback(), nullptr) << r.what;
    }
}

// A stop while the worker waits for the mutex in a refill: the refill finds Stopping and does
// nothing (no position read of a released buffer), and the worker ends at the kill event.
TEST_F(PlaybackFixture, StopWhileARefillWaitsForTheMutex) {
    RecordingPlayer& player = MakePlayer(WriteWave("stop.wav", Pcm(44100, 2, 16), Pattern(30000)));
    int positionsAtStop = -1;
    player.m_AfterStopBuffer = [&] {
        // Close holds the mutex here: a woken worker blocks in its refill.
        player.NotifyEvent().Set();
        WaitUntil([&] { return !player.NotifyEvent().IsSet(); });
        positionsAtStop = m_Sim.Calls("GetCurrentPosition");
    };
    ASSERT_TRUE(player.Start());
    Hear(8192);
    EXPECT_TRUE(player.Stop());
    EXPECT_EQ(m_Sim.Calls("GetCurrentPosition"), positionsAtStop);
    EXPECT_EQ(player.GetState(), Stopped);
    EXPECT_FALSE(player.HasThread());
    EXPECT_TRUE(Traced(kKillLine));
    EXPECT_TRUE(Traced(kWaitEndedLine));
}

// Destroying a running device stops it: the worker ends and the buffer and file go before the
// playback object does.
TEST_F(PlaybackFixture, DestroyingARunningDeviceStopsItFirst) {
    RecordingPlayer& player = MakePlayer(WriteWave("destroy.wav", Pcm(44100, 2, 16), Pattern(30000)));
    ASSERT_TRUE(player.Start());
    Hear(12288);
    ASSERT_TRUE(WaitForRefill());
    m_Player.reset();
    EXPECT_TRUE(Traced(kKillLine));
    EXPECT_TRUE(Traced(kWaitEndedLine));
    EXPECT_EQ(m_Sim.ActivePlayback(), nullptr);
    EXPECT_EQ(m_Sim.Primary(), nullptr);
}

// Stop and start again: a new worker, a new ring, and the file from its start.
TEST_F(PlaybackFixture, StartsAgainAfterStop) {
    const auto data = Pattern(30000);
    RecordingPlayer& player = MakePlayer(WriteWave("again.wav", Pcm(44100, 2, 16), data));
    ASSERT_TRUE(player.Start());
    Hear(8192);
    ASSERT_TRUE(WaitForRefill());
    ASSERT_TRUE(player.Stop());
    EXPECT_FALSE(player.Stop());
    EXPECT_EQ(m_Sim.ActivePlayback(), nullptr);
    EXPECT_FALSE(player.HasFile());

    ASSERT_TRUE(player.Start());
    m_Heard = 0; // a new ring, played from its start
    EXPECT_TRUE(player.HasThread());
    EXPECT_EQ(Hear(20000), Cyclic(data, 0, 20000));
    ASSERT_TRUE(WaitForRefill());
    EXPECT_EQ(TracesContaining("CDirectSoundOut::CreateThreadOut()"), 2);
}

// TerminateWorkThread with no worker traces the wait's failure and returns.
TEST_F(PlaybackFixture, TerminateWithoutAWorkerReturnsAtOnce) {
    RecordingPlayer& player = MakePlayer("");
    player.TerminateWorkThread();
    EXPECT_TRUE(
        Traced("directsound: CDirectSoundOut::TerminateThreadOut WaitForSingleObject res: 0xffffffff\n"));
    EXPECT_FALSE(player.HasThread());
}

} // namespace
} // namespace playback_test
