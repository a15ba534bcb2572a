// Device loss in both backends: a capture ring and a playback ring run on a server of the test's
// own, which is killed with SIGKILL. Every waiter is woken, positions and locks fail with
// DSERR_NODRIVER, and Stop and release still return.
#include "platform/Sync.h"
#include "platform/sound/SoundBackends.h"
#include "tests/platform/sound/OwnPulseServer.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

using namespace quavix::test;

namespace {

using LossCase = DeviceBackend;

constexpr std::uint32_t kRing = 5 * 4096;

class SoundBackendLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(SoundBackendLoss, KilledServerFailsPositionsAndLocksWhileStopAndReleaseWork) {
    if (!HavePrivatePulse())
        GTEST_SKIP() << kNoPulse;
    OwnPulseServer server;
    ASSERT_TRUE(server.Ready()) << "the test's own server did not start";
    ScopedEnv address("PULSE_SERVER", server.Address());
    auto system = GetParam().make();
    ASSERT_TRUE(system);

    const WAVEFORMATEX format = PcmFormat(8000, 2, 16);
    CEvent captured, played;
    std::unique_ptr<ISoundCapture> capture;
    ASSERT_EQ(system->CreateCapture({}, capture), S_OK);
    DSCBUFFERDESC inDesc;
    inDesc.dwBufferBytes = kRing;
    inDesc.lpwfxFormat = &format;
    std::unique_ptr<ISoundCaptureBuffer> in;
    ASSERT_EQ(capture->CreateCaptureBuffer(inDesc, in), S_OK);
    std::unique_ptr<ISoundPlayback> playback;
    ASSERT_EQ(system->CreatePlayback({}, playback), S_OK);
    DSBUFFERDESC outDesc;
    outDesc.dwBufferBytes = kRing;
    outDesc.lpwfxFormat = &format;
    std::unique_ptr<ISoundBuffer> out;
    ASSERT_EQ(playback->CreateSoundBuffer(outDesc, out), S_OK);
    ISoundNotify* inNotify = nullptr;
    ISoundNotify* outNotify = nullptr;
    ASSERT_EQ(in->QueryNotify(&inNotify), S_OK);
    ASSERT_EQ(out->QueryNotify(&outNotify), S_OK);
    const DSBPOSITIONNOTIFY inAt{4095, &captured};
    const DSBPOSITIONNOTIFY outAt{4095, &played};
    ASSERT_EQ(inNotify->SetNotificationPositions(1, &inAt), S_OK);
    ASSERT_EQ(outNotify->SetNotificationPositions(1, &outAt), S_OK);
    ASSERT_EQ(in->Start(DSCBSTART_LOOPING), S_OK);
    ASSERT_EQ(out->Play(0, 0, DSBPLAY_LOOPING), S_OK);
    ASSERT_EQ(WaitForAny({&captured}, 5000), WAIT_OBJECT_0) << "nothing captured";
    ASSERT_EQ(WaitForAny({&played}, 5000), WAIT_OBJECT_0) << "nothing played";

    server.Kill();
    // The loss wakes the waiters at once instead of leaving them to their timeouts.
    EXPECT_EQ(WaitForAny({&captured}, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForAny({&played}, 5000), WAIT_OBJECT_0);
    std::uint32_t a = 0, b = 0;
    for (int i = 0; i < 200 && SUCCEEDED(in->GetCurrentPosition(&a, &b)); ++i)
        WaitForAny({&captured}, 25);
    for (int i = 0; i < 200 && SUCCEEDED(out->GetCurrentPosition(&a, &b)); ++i)
        WaitForAny({&played}, 25);
    EXPECT_EQ(in->GetCurrentPosition(&a, &b), DSERR_NODRIVER);
    EXPECT_EQ(out->GetCurrentPosition(&a, &b), DSERR_NODRIVER);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0, l2 = 0;
    EXPECT_EQ(in->Lock(0, 4096, &p1, &l1, &p2, &l2, 0), DSERR_NODRIVER);
    EXPECT_EQ(out->Lock(0, 4096, &p1, &l1, &p2, &l2, 0), DSERR_NODRIVER);
    EXPECT_EQ(out->Restore(), DSERR_NODRIVER);
    EXPECT_EQ(in->Start(DSCBSTART_LOOPING), DSERR_NODRIVER);
    EXPECT_EQ(in->Stop(), S_OK);
    EXPECT_EQ(out->Stop(), S_OK);
    in.reset();
    out.reset();
    // A new buffer on the dead server is refused, not waited for.
    EXPECT_EQ(capture->CreateCaptureBuffer(inDesc, in), DSERR_NODRIVER);
}

INSTANTIATE_TEST_SUITE_P(Backends, SoundBackendLoss, ::testing::ValuesIn(DeviceBackends()),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
