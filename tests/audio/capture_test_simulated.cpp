// The simulated sound system itself: its real-time mode, which lets the program run without a
// sound card, and the exact notification and failure-table behaviour the device tests rely on.
#include "capture_test_fixture.h"

#include "audio/PcmFormat.h"
#include "platform/sound/SoundBackends.h"

#include <cmath>
#include <numbers>

namespace capture_test {
namespace {

constexpr double kTones[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};

// The power of one tone over the left channel of 16-bit stereo frames.
double TonePower(const std::vector<std::uint8_t>& frames, std::size_t count, double rate, double hz) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto left = static_cast<std::int16_t>(frames[4 * i] | (frames[4 * i + 1] << 8));
        const double s0 = left / 32767.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

struct PacedCase {
    const char* name;
    const char* keys;
    double row; // 0: silence expected
    double column;
};

const PacedCase kPacedCases[] = {
    {"Silence", "", 0, 0}, {"Key5", "5", 770, 1336}, {"KeyStar", "*x", 941, 1209}};

class PacedCapture : public CaptureFixture, public ::testing::WithParamInterface<PacedCase> {};

// The capture device in paced mode: blocks arrive by themselves, and they carry the key asked
// for in both channels (or silence).
TEST_P(PacedCapture, DeliversTheKeyCycleOnItsOwn) {
    const PacedCase& c = GetParam();
    m_Sim.SetPaced(true, c.keys);
    RecordingCapture& device = StartDevice(8000);
    ASSERT_TRUE(device.WaitForBytes(2 * 4096));
    ASSERT_TRUE(device.Stop());

    std::vector<std::uint8_t> captured;
    for (const auto& call : device.Calls()) {
        captured.insert(captured.end(), call.begin(), call.end());
    }
    bool channelsAgree = true;
    for (std::size_t i = 0; i + 3 < captured.size(); i += 4) {
        channelsAgree = channelsAgree && captured[i] == captured[i + 2] && captured[i + 1] == captured[i + 3];
    }
    EXPECT_TRUE(channelsAgree);
    if (c.row == 0) {
        EXPECT_TRUE(std::all_of(captured.begin(), captured.end(), [](std::uint8_t b) { return b == 0; }));
        return;
    }
    const std::size_t toneFrames = 900; // within the first tone of the cycle
    std::vector<double> powers;
    for (double hz : kTones) {
        powers.push_back(TonePower(captured, toneFrames, 8000, hz));
    }
    const double rowPower = TonePower(captured, toneFrames, 8000, c.row);
    const double columnPower = TonePower(captured, toneFrames, 8000, c.column);
    for (std::size_t i = 0; i < 8; ++i) {
        if (kTones[i] != c.row && kTones[i] != c.column) {
            EXPECT_LT(powers[i] * 100, std::min(rowPower, columnPower)) << kTones[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PacedCapture, ::testing::ValuesIn(kPacedCases),
                         [](const ::testing::TestParamInfo<PacedCase>& info) { return info.param.name; });

TEST(SimulatedPlayback, PacedModePlaysOutWithoutAConsumerOfItsOwn) {
    CSimulatedSoundSystem sim;
    sim.SetPaced(true);
    NullOwner owner;
    std::unique_ptr<ISoundPlayback> playback;
    ASSERT_EQ(sim.CreatePlayback("", playback), S_OK);
    ASSERT_EQ(playback->SetCooperativeLevel(&owner, DSSCL_PRIORITY), S_OK);
    CPcmFormat format;
    format.Set(8000, 2, 16);
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY;
    desc.dwBufferBytes = 4096;
    desc.lpwfxFormat = &format;
    std::unique_ptr<ISoundBuffer> buffer;
    ASSERT_EQ(playback->CreateSoundBuffer(desc, buffer), S_OK);
    CEvent passed;
    ISoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryNotify(&notify), S_OK);
    const DSBPOSITIONNOTIFY position{4095, &passed};
    ASSERT_EQ(notify->SetNotificationPositions(1, &position), S_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);

    EXPECT_EQ(WaitForAny({&passed}, 10000), WAIT_OBJECT_0); // a lap of the ring was heard
    buffer.reset();                                         // stops the pacer
    EXPECT_GE(sim.Consumed(), 4096u);
}

// A capture ring of bytes bytes, 8000 Hz 16-bit stereo, on the default device; null on failure.
std::unique_ptr<ISoundCaptureBuffer> DefaultCaptureBuffer(CSimulatedSoundSystem& sim, std::uint32_t bytes) {
    std::unique_ptr<ISoundCapture> capture;
    std::unique_ptr<ISoundCaptureBuffer> buffer;
    CPcmFormat format;
    format.Set(8000, 2, 16);
    DSCBUFFERDESC desc;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    if (sim.CreateCapture("", capture) != S_OK || capture->CreateCaptureBuffer(desc, buffer) != S_OK) {
        return nullptr;
    }
    return buffer;
}

// The simulated system the programs get stands in for a device of the backends: its pacer never
// writes over bytes the reader has not released, however far behind the reader falls. It drops
// and counts what does not fit instead, so a late reader never reads bytes while they change.
TEST(SimulatedCapture, ProgramsSystemKeepsUnreadBytesFromThePacer) {
    const std::unique_ptr<ISoundSystem> system = CreateSimulatedSoundSystem();
    auto& sim = static_cast<CSimulatedSoundSystem&>(*system);
    const std::unique_ptr<ISoundCaptureBuffer> buffer = DefaultCaptureBuffer(sim, 4096);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    CSimulatedCaptureBuffer& ring = *sim.ActiveCapture();
    // Nothing is read: the pacer either runs past the ring or finds it full.
    // The ring publishes an overrun's episode after its bytes.
    ASSERT_TRUE(audio_test::PollUntil([&] { return ring.Produced() > 4096 || ring.Overruns() > 0; },
                                      audio_test::kPatience, 1ms));
    EXPECT_LE(ring.Produced(), 4096u);
    EXPECT_GT(ring.OverrunBytes(), 0u);
    EXPECT_EQ(buffer->Stop(), S_OK);
}

struct ProduceStep {
    std::uint32_t count;
    bool first;  // position 99 passed
    bool second; // position 599 passed
};

// Each step produces count bytes and checks which of the two positions it passed.
TEST(SimulatedCapture, SignalsExactlyThePositionsPassedAndLocksAtMostTwoPieces) {
    CSimulatedSoundSystem sim;
    const std::unique_ptr<ISoundCaptureBuffer> buffer = DefaultCaptureBuffer(sim, 1000);
    ASSERT_NE(buffer, nullptr);
    ISoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryNotify(&notify), S_OK);
    CEvent first(true);
    CEvent second(true);
    const DSBPOSITIONNOTIFY positions[] = {{99, &first}, {599, &second}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), S_OK);
    CSimulatedCaptureBuffer* ring = sim.ActiveCapture();
    ASSERT_EQ(ring, buffer.get());
    const std::vector<std::uint8_t> bytes(3000, 0x5A);
    EXPECT_EQ(ring->Produce(bytes.data(), 100), 0u); // not started: nothing captured
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    EXPECT_EQ(notify->SetNotificationPositions(2, positions), DSERR_INVALIDCALL);

    const ProduceStep steps[] = {{99, false, false}, {1, true, false},   {499, false, false},
                                 {1, false, true},   {800, true, false}, {1000, true, true}};
    std::uint64_t produced = 0;
    for (const ProduceStep& step : steps) {
        first.Reset();
        second.Reset();
        EXPECT_EQ(ring->Produce(bytes.data(), step.count), step.count);
        produced += step.count;
        EXPECT_EQ(first.IsSet(), step.first) << "after " << produced;
        EXPECT_EQ(second.IsSet(), step.second) << "after " << produced;
        std::uint32_t capturePos = 0;
        std::uint32_t readPos = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&capturePos, &readPos), S_OK);
        EXPECT_EQ(readPos, produced % 1000);
    }

    struct LockCase {
        std::uint32_t offset, bytes;
        HRESULT result;
        std::uint32_t first, second;
    };
    const LockCase locks[] = {{0, 1000, S_OK, 1000, 0},         {900, 200, S_OK, 100, 100},
                              {999, 1000, S_OK, 1, 999},        {1000, 1, DSERR_INVALIDPARAM, 0, 0},
                              {0, 0, DSERR_INVALIDPARAM, 0, 0}, {0, 1001, DSERR_INVALIDPARAM, 0, 0}};
    for (const LockCase& c : locks) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t l1 = 0;
        std::uint32_t l2 = 0;
        ASSERT_EQ(buffer->Lock(c.offset, c.bytes, &p1, &l1, &p2, &l2, 0), c.result)
            << c.offset << "+" << c.bytes;
        if (FAILED(c.result)) {
            continue;
        }
        EXPECT_EQ(l1, c.first);
        EXPECT_EQ(l2, c.second);
        EXPECT_EQ(p2 != nullptr, c.second != 0);
        EXPECT_EQ(buffer->Unlock(p1, l1, p2, l2), S_OK);
    }
    EXPECT_EQ(ring->OutstandingLocks(), 0);
}

TEST(SimulatedSystem, FailureTableCountsSkipsAndRepeats) {
    CSimulatedSoundSystem sim;
    const auto enumerate = [&sim] {
        return sim.EnumerateCapture([](const SoundDeviceId*, const std::string&) { return true; });
    };
    sim.Fail("Enumerate", DSERR_NODRIVER, 2, 1);
    const HRESULT expected[] = {S_OK, DSERR_NODRIVER, DSERR_NODRIVER, S_OK};
    for (HRESULT result : expected) {
        EXPECT_EQ(enumerate(), result);
    }
    sim.Fail("Enumerate", E_FAIL, CSimulatedSoundSystem::kAlways);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(enumerate(), E_FAIL);
    }
    sim.ClearFailures();
    EXPECT_EQ(enumerate(), S_OK);
    EXPECT_EQ(sim.Calls("Enumerate"), 10);
}

} // namespace
} // namespace capture_test
