// Device loss: the capture device records from a PulseAudio server of its own (so the shared
// server of the other tests survives), and that server is killed with SIGKILL mid-capture. The
// ring's position and lock calls then fail with an error code that the capture thread traces,
// nothing hangs, and Stop brings the device to Stopped. Through both backends.
// The private servers are PulseAudio's, started and killed the POSIX way.
#if !defined(_WIN32)
#include "capture_pulse_test_support.h"
#include "tests/platform/sound/ThirdPartySanitizers.h"

#include "tests/platform/sound/OwnPulseServer.h"

namespace capture_pulse_test {
namespace {

class CaptureDeviceLoss : public PulseCaptureFixture, public ::testing::WithParamInterface<Backend> {};

TEST_P(CaptureDeviceLoss, KilledServerFailsPositionAndLockAndStopStillStops) {
    quavix::test::OwnPulseServer server;
    ASSERT_TRUE(server.Ready()) << "the test's own server did not start";
    quavix::test::ScopedEnv address("PULSE_SERVER", server.Address());
    UseBackend(GetParam());
    TraceEnable(false); // only the error trace, which is written whether tracing is on or not

    // The default device: that server's default source, the monitor of loss_sink.
    ProbedCapture& device = MakeDevice({}, 8000);
    ASSERT_TRUE(device.Start());
    ASSERT_TRUE(device.WaitForBytes(2 * 4096)) << "nothing captured from the test's own server";
    EXPECT_EQ(device.ProbePosition(), S_OK);

    server.Kill();
    // The capture thread wakes at its timeout at the latest and traces the failed call.
    for (int i = 0; i < 400 && !Traced({"DirectSoundCapture->GetCurrentPosition", "0x88780078"}); ++i)
        ::usleep(25000);
    EXPECT_TRUE(Traced({"DirectSoundCapture->GetCurrentPosition", "0x88780078"}))
        << "the capture thread did not report the lost device";
    EXPECT_EQ(device.ProbePosition(), DSERR_NODRIVER);
    EXPECT_EQ(device.ProbeLock(), DSERR_NODRIVER);
    EXPECT_EQ(device.GetState(), Running); // the device layer learns of the loss only through the errors

    EXPECT_TRUE(device.Stop());
    EXPECT_EQ(device.GetState(), Stopped);
    // A new start on the dead server fails cleanly and leaves the device stopped.
    EXPECT_FALSE(device.Start());
    EXPECT_EQ(device.GetState(), Stopped);
}

INSTANTIATE_TEST_SUITE_P(Backends, CaptureDeviceLoss, ::testing::ValuesIn(Backends()),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace capture_pulse_test

#endif // !_WIN32
