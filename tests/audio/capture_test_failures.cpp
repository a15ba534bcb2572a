// The capture device's device list and the failures of every call it makes on the UI thread.
#include "capture_test_fixture.h"

#include "platform/Thread.h"

namespace capture_test {
namespace {

struct OpenFailureCase {
    const char* call; // in the simulation's failure table; "thread" for a thread that cannot start
    HRESULT result;
    int deviceCount;               // what GetDeviceCount reports afterwards
    std::vector<BoxRequest> boxes; // text and title, in order
    const char* traced;            // an error-trace line that must appear, or null
};

BoxRequest Box(const std::string& text, const std::string& title) {
    return BoxRequest{text, title, {}};
}

const std::vector<OpenFailureCase>& OpenFailureCases() {
    static const std::vector<OpenFailureCase> cases = {
        {"Enumerate",
         DSERR_NODRIVER,
         0,
         {Box("DirectSoundCaptureEnumerate", "DSERR_NODRIVER"),
          Box("Error DirectSoundCaptureEnumerate", "Quavix")},
         "directsound: DirectSoundCaptureEnumerate hr=0x88780078"},
        {"CreateCapture",
         DSERR_ALLOCATED,
         2,
         {Box("DirectSoundCaptureCreate", "DSERR_ALLOCATED"),
          Box("Error DirectSoundCaptureCapture", "Quavix")},
         "directsound: DirectSoundCaptureCreate hr=0x8878000A"},
        {"CreateCaptureBuffer",
         DSERR_BADFORMAT,
         2,
         {Box("CreateCaptureBuffer", "DSERR_BADFORMAT")},
         "basewave: CreateCaptureBuffer hr=0x88780064"},
        {"QueryNotify",
         E_NOINTERFACE,
         2,
         {Box("DSCaptureBuffer->QueryInterface(IID_IDirectSoundNotify)", "E_NOINTERFACE")},
         nullptr},
        {"SetNotificationPositions",
         DSERR_INVALIDPARAM,
         2,
         {Box("m_pDSCaptureNotify->SetNotificationPositions", DXGetErrorString(DSERR_INVALIDPARAM))},
         nullptr},
        {"Start", DSERR_NODRIVER, 2, {Box("m_pDSCaptureBuffer->Start", "DSERR_NODRIVER")}, nullptr},
        {"thread", S_OK, 2, {}, nullptr},
    };
    return cases;
}

class OpenFailure : public audio_test::StartFailureTest<CaptureFixture, OpenFailureCase> {};

// Every failure leaves the device Stopped with no ring and no thread; Start reports false, and
// the boxes are exactly the ones the failure calls for (none for a missing capture object).
TEST_P(OpenFailure, LeavesTheDeviceStoppedWithItsBoxes) {
    const OpenFailureCase& c = GetParam();
    Force(c.call, c.result);
    m_Device = std::make_unique<RecordingCapture>(&m_Owner);
    RecordingCapture& device = *m_Device;
    EXPECT_EQ(device.GetDeviceCount(), c.deviceCount);

    EXPECT_FALSE(device.Start());

    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_FALSE(device.HasThread());
    EXPECT_FALSE(device.HasBuffer());
    EXPECT_TRUE(device.KillEvent().IsSet());
    EXPECT_EQ(m_Sim.ActiveCapture(), nullptr);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, c.boxes[i].text) << i;
        EXPECT_EQ(boxes[i].title, c.boxes[i].title) << i;
        EXPECT_EQ(boxes[i].thread, std::this_thread::get_id()) << i;
    }
    if (c.traced != nullptr) {
        EXPECT_EQ(TracesContaining(c.traced), 1) << c.traced;
    }
    // The failure passes: the same device starts (after listing again where the list is empty).
    m_Sim.ClearFailures();
    CWorkerThread::SetStartFailure(false);
    if (c.deviceCount == 0) {
        EXPECT_EQ(device.GetDeviceCount(), 2);
    }
    device.CreateDevice(0);
    EXPECT_TRUE(device.Start());
    EXPECT_EQ(device.GetState(), Running);
}

INSTANTIATE_TEST_SUITE_P(Calls, OpenFailure, ::testing::ValuesIn(OpenFailureCases()),
                         [](const ::testing::TestParamInfo<OpenFailureCase>& info) {
                             return info.param.call;
                         });

struct ThrowingCase {
    const char* call; // made to throw std::bad_alloc
    const char* text; // of the box
};

class ExceptionInStart : public CaptureFixture, public ::testing::WithParamInterface<ThrowingCase> {};

// A std::bad_alloc from the sound service (a ring too large for memory) while the device opens or
// starts: reported with a box, and the device is Closed with its worker gone, not left half-open.
TEST_P(ExceptionInStart, LeavesTheDeviceClosedWithItsWorkerGone) {
    const ThrowingCase& c = GetParam();
    RecordingCapture& device = MakeDevice();
    m_Sim.FailOutOfMemory(c.call);

    EXPECT_FALSE(device.Start());

    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_FALSE(device.HasThread());
    EXPECT_TRUE(device.KillEvent().IsSet());
    EXPECT_FALSE(device.HasBuffer());
    EXPECT_EQ(m_Sim.ActiveCapture(), nullptr);
    EXPECT_TRUE(Traced(kWaitEndedLine)) << "the worker was not ended";
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].title, "E_OUTOFMEMORY");
    EXPECT_EQ(boxes[0].thread, std::this_thread::get_id());
    // Once memory is there again, the same device starts.
    EXPECT_TRUE(device.Start());
    EXPECT_EQ(device.GetState(), Running);
}

INSTANTIATE_TEST_SUITE_P(Calls, ExceptionInStart,
                         ::testing::Values(ThrowingCase{"CreateCaptureBuffer", "Open: std::bad_alloc"},
                                           ThrowingCase{"Start", "StartStreaming: std::bad_alloc"}),
                         [](const ::testing::TestParamInfo<ThrowingCase>& info) { return info.param.call; });

using DeviceList = CaptureFixture;

TEST_F(DeviceList, ListsTheDefaultFirstAndAppendsOnEveryEnumeration) {
    m_Sim.SetCaptureDevices("Default in", {{"mic", "Microphone"}, {"line", "Line in"}});
    RecordingCapture device(&m_Owner);

    EXPECT_EQ(device.GetDeviceCount(), 3);
    EXPECT_EQ(device.GetDeviceCount(), 3); // listed once
    EXPECT_EQ(m_Sim.Calls("Enumerate"), 1);
    EXPECT_EQ(device.GetDeviceName(0), "Default in");
    EXPECT_EQ(device.GetDeviceName(2), "Line in");
    EXPECT_EQ(device.GetDeviceName(3), "");
    EXPECT_EQ(m_Sim.OpenedCapture(), std::vector<SoundDeviceId>{""}); // device 0: the default

    ASSERT_TRUE(device.EnumerateDevices());
    EXPECT_EQ(device.GetDeviceCount(), 6);
    EXPECT_EQ(device.DeviceIds(), (std::vector<SoundDeviceId>{"", "mic", "line", "", "mic", "line"}));
    EXPECT_EQ(device.GetDeviceName(4), "Microphone");

    device.CreateDevice(2);
    device.CreateDevice(-1);
    device.CreateDevice(6);
    EXPECT_EQ(m_Sim.OpenedCapture(), (std::vector<SoundDeviceId>{"", "", "line"}));
}

TEST_F(DeviceList, WithNoDeviceEveryCountListsAgainAndStartFailsSilently) {
    m_Sim.SetCaptureDevices(std::nullopt, {});
    RecordingCapture device(&m_Owner);

    EXPECT_EQ(device.GetDeviceCount(), 0);
    EXPECT_EQ(device.GetDeviceCount(), 0);
    EXPECT_EQ(m_Sim.Calls("Enumerate"), 2);
    device.CreateDevice(0);
    EXPECT_FALSE(device.HasCaptureObject());
    EXPECT_FALSE(device.Start());
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(m_Sim.Calls("CreateCapture"), 0);
}

TEST_F(DeviceList, IsLeftAloneWhileRunning) {
    RecordingCapture& device = StartDevice();
    const int count = device.GetDeviceCount();

    EXPECT_FALSE(device.EnumerateDevices());
    device.CreateDevice(1);

    EXPECT_EQ(device.GetDeviceCount(), count);
    EXPECT_EQ(m_Sim.OpenedCapture().size(), 1u);
    EXPECT_EQ(m_Sim.Calls("Enumerate"), 1);
}

TEST_F(DeviceList, AFailedDeviceRefusesToListOrStart) {
    RecordingCapture device(&m_Owner);
    device.RequestState(Failed);

    EXPECT_FALSE(device.EnumerateDevices());
    EXPECT_EQ(device.GetDeviceCount(), 0);
    EXPECT_FALSE(device.Start());
    EXPECT_TRUE(device.Stop()); // closes what there is, which is nothing
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_EQ(m_Sim.Calls("Enumerate"), 0);
}

// A sound service that lists one device and then fails: what was listed must not stay behind.
class HalfwayEnumeration : public ISoundSystem {
public:
    const char* Name() const override { return "halfway"; }
    HRESULT EnumerateCapture(const SoundEnumCallback& callback) override {
        callback(nullptr, "Default in");
        return DSERR_NODRIVER;
    }
    HRESULT CreateCapture(const SoundDeviceId&, std::unique_ptr<ISoundCapture>&) override {
        return E_NOTIMPL;
    }
    HRESULT EnumeratePlayback(const SoundEnumCallback&) override { return E_NOTIMPL; }
    HRESULT CreatePlayback(const SoundDeviceId&, std::unique_ptr<ISoundPlayback>&) override {
        return E_NOTIMPL;
    }
};

TEST_F(DeviceList, AnEnumerationThatFailsHalfwayLeavesTheListsAsTheyWere) {
    HalfwayEnumeration halfway;
    SetSoundSystem(&halfway);
    RecordingCapture device(&m_Owner);

    EXPECT_FALSE(device.EnumerateDevices());

    EXPECT_EQ(device.GetDeviceCount(), 0);
    EXPECT_TRUE(device.DeviceIds().empty());
    EXPECT_EQ(Boxes().size(), 4u); // the trace box and the fixed one, for each of the two listings
    SetSoundSystem(&m_Sim);
}

} // namespace
} // namespace capture_test
