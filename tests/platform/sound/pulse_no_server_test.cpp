// Without a server: the PulseAudio backend answers at once instead of starting one or hanging,
// and PortAudio lists no device. Runs with or without the private server: it points the
// process at a socket where nobody listens.
#include "platform/sound/SoundBackends.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

using namespace quavix::test;

namespace {

constexpr const char* kNowhere = "unix:/nonexistent/quavix-no-server";

#if QUAVIX_HAVE_PULSE
TEST(PulseWithoutServer, RequiredServerGivesNoSystemOtherwiseCallsFail) {
    ScopedEnv server("PULSE_SERVER", kNowhere);
    EXPECT_EQ(CreatePulseSoundSystem(true), nullptr);
    auto system = CreatePulseSoundSystem(false);
    ASSERT_TRUE(system);
    HRESULT hr = S_OK;
    EXPECT_TRUE(ListDevices(*system, true, &hr).empty());
    EXPECT_EQ(hr, DSERR_NODRIVER);
    EXPECT_TRUE(ListDevices(*system, false, &hr).empty());
    EXPECT_EQ(hr, DSERR_NODRIVER);
    std::unique_ptr<ISoundCapture> capture;
    EXPECT_EQ(system->CreateCapture({}, capture), DSERR_NODRIVER);
    std::unique_ptr<ISoundPlayback> playback;
    EXPECT_EQ(system->CreatePlayback({}, playback), DSERR_NODRIVER);
}
#endif

#if QUAVIX_HAVE_PORTAUDIO
TEST(PortAudioWithoutServer, ListsNoDeviceAndCreatesNone) {
    ScopedEnv server("PULSE_SERVER", kNowhere);
    auto system = CreatePortAudioSoundSystem();
    ASSERT_TRUE(system);
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(ListDevices(*system, true, &hr).empty());
    EXPECT_EQ(hr, S_OK);
    std::unique_ptr<ISoundCapture> capture;
    EXPECT_EQ(system->CreateCapture({}, capture), DSERR_NODRIVER);
}
#endif

} // namespace
