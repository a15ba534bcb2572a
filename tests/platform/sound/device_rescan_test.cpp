// PortAudio finds its devices only when it is initialised: RescanDevices looks again, so that a
// device that came since (here: the private server, reached through ALSA's "pulse" device,
// which PortAudio does not list while no server answers) shows up; while a capture object of
// the list lives, PortAudio is left as it is, so that the object keeps working.
#include "platform/sound/SoundBackends.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quavix::test;

namespace {

#if QUAVIX_HAVE_PORTAUDIO
bool Lists(ISoundSystem& system, const std::string& description) {
    const std::vector<ListedDevice> devices = ListDevices(system, true);
    return std::any_of(devices.begin(), devices.end(),
                       [&](const ListedDevice& d) { return d.description == description; });
}

TEST(PortAudioRescan, FindsADeviceThatCameSinceButNotWhileOneIsHeld) {
    if (!HavePrivatePulse())
        GTEST_SKIP() << kNoPulse;
    std::unique_ptr<ISoundSystem> system;
    {
        ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/quavix-no-server");
        system = CreatePortAudioSoundSystem();
    }
    ASSERT_FALSE(Lists(*system, "pulse (ALSA)"));

    system->RescanDevices(); // the server answers now
    ASSERT_TRUE(Lists(*system, "pulse (ALSA)"));

    // A capture object of this list lives: PortAudio must stay as it is under it.
    std::unique_ptr<ISoundCapture> capture;
    ASSERT_EQ(system->CreateCapture("pulse (ALSA)", capture), S_OK);
    system->RescanDevices();
    EXPECT_TRUE(Lists(*system, "pulse (ALSA)"));
    const WAVEFORMATEX format = PcmFormat(8000, 2, 16);
    DSCBUFFERDESC desc;
    desc.dwBufferBytes = 4 * 4096;
    desc.lpwfxFormat = &format;
    std::unique_ptr<ISoundCaptureBuffer> buffer;
    ASSERT_EQ(capture->CreateCaptureBuffer(desc, buffer), S_OK);
    EXPECT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    EXPECT_EQ(buffer->Stop(), S_OK);
}
#endif

} // namespace
