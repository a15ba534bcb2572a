// A capture device that can no longer capture: its device gone (every wake-up fails with
// DSERR_NODRIVER) or its thread unable to wait for its events. The user is told once per loss:
// one box, a trace line at each failed wake-up, and the lost flag, which stays until the next
// Start; the state codes stay as they are, and Stop and Start work as before.
#include "capture_test_fixture.h"
#include "event_hog.h"

namespace capture_test {
namespace {

const std::string kPositionFailed = "directsound: DirectSoundCapture->GetCurrentPosition hr=0x88780078";

using CaptureLoss = CaptureFixture;

TEST_F(CaptureLoss, AGoneDeviceAsksForOneBoxPerLossAndTracesEveryWakeUp) {
    RecordingCapture& device = StartDevice(48000); // a wake-up every 42 ms
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        EXPECT_FALSE(device.IsDeviceLost());
        const int traced = TracesContaining(kPositionFailed);
        const int looked = m_Sim.Calls("GetCurrentPosition");
        m_Sim.Fail("GetCurrentPosition", DSERR_NODRIVER, CSimulatedSoundSystem::kAlways);
        // Four failed wake-ups: the first three are reported in full by the time the fourth
        // begins (one thread does both).
        ASSERT_TRUE(m_Sim.WaitForCalls("GetCurrentPosition", looked + 4, 10000));
        EXPECT_GE(TracesContaining(kPositionFailed) - traced, 3);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(loss)) << "one box per loss";
        EXPECT_EQ(boxes.back().text, "DirectSoundCapture->GetCurrentPosition");
        EXPECT_EQ(boxes.back().title, "DSERR_NODRIVER");
        EXPECT_NE(boxes.back().thread, std::this_thread::get_id());
        EXPECT_TRUE(device.IsDeviceLost());
        EXPECT_EQ(device.GetState(), Running);

        ASSERT_TRUE(device.Stop());
        EXPECT_EQ(device.GetState(), Stopped);
        EXPECT_TRUE(device.IsDeviceLost()) << "the flag stays until the next Start";
        m_Sim.ClearFailures();
        ASSERT_TRUE(device.Start());
    }
    // The device that came back captures again.
    EXPECT_FALSE(device.IsDeviceLost());
    ProduceHeld(4096);
    EXPECT_TRUE(device.WaitForBytes(4096));
}

// A failed wait ends the capture thread, which says so first: the trace line, one box and the
// lost flag, instead of a device that stays Running without reading.
TEST_F(CaptureLoss, AFailedWaitIsReportedAndTheDeviceStopsAndStartsAsBefore) {
    RecordingCapture& device = MakeDevice(48000);
    {
        quavix::test::EventHog hog(device.NotifyEvent());
        ASSERT_TRUE(device.Start());
        ASSERT_TRUE(WaitForBoxes(1));
        EXPECT_TRUE(
            Traced("directsound: !!!!!!!!!!!!! CDirectSoundIn::InThread Unknown Event !!!!!!!!!!!!!!!!!!!!\n"));
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "WaitForMultipleObjects");
        EXPECT_EQ(boxes[0].title, "E_FAIL");
        EXPECT_TRUE(device.IsDeviceLost());
        EXPECT_EQ(device.GetState(), Running);
        ASSERT_TRUE(device.Stop());
        EXPECT_EQ(device.GetState(), Stopped);
        EXPECT_TRUE(Traced(kWaitEndedLine));
    }
    ASSERT_TRUE(device.Start());
    EXPECT_FALSE(device.IsDeviceLost());
    ProduceHeld(4096);
    EXPECT_TRUE(device.WaitForBytes(4096));
    EXPECT_EQ(Boxes().size(), 1u);
}

} // namespace
} // namespace capture_test
