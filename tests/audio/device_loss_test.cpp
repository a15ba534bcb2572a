// Device loss on a real PulseAudio server: a capture or playback device runs on a server of the
// test's own, which is killed with SIGKILL while the device streams. The worker traces the
// failed call at each wake-up, on its own thread, and asks for one box for the loss (a request
// that does not hold it up); the device says it is lost; Stop ends the worker at its kill event;
// and the same device object starts again, on a fresh server, as if nothing had happened.
// Through both backends.
#include "device_test_support.h"
#include "stress_test_support.h"

#include "audio/DirectSoundIn.h"
#include "audio/DirectSoundOut.h"
#include "platform/Trace.h"
#include "platform/sound/SoundBackends.h"
#include "tests/platform/sound/OwnPulseServer.h"
#include "tests/platform/sound/SoundTestSupport.h"
#include "tests/platform/sound/ThirdPartySanitizers.h"
#include "wavefile/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace device_loss_test {
namespace {

using quavix::test::FindProgram;
using quavix::test::OwnPulseServer;

using audio_test::BoxRequest;
using audio_test::NullOwner;
using stress_test::WaitFor;
using stress_test::Watchdog;

// A device of either kind that counts what its worker hands to OnData.
template <class Device> class CountingDevice : public Device {
public:
    using Device::Device;
    // Stops here, so that the worker never calls OnData through a half-destroyed object.
    ~CountingDevice() override { this->Stop(); }
    // Worker thread, device mutex held.
    bool OnData(const void*, std::int32_t bytes) override {
        m_Bytes.fetch_add(static_cast<std::uint64_t>(bytes));
        return true;
    }
    std::uint64_t Bytes() const { return m_Bytes.load(); }

private:
    std::atomic<std::uint64_t> m_Bytes{0};
};
using CountingCapture = CountingDevice<CDirectSoundIn>;
using CountingPlayer = CountingDevice<CDirectSoundOut>;

using Backend = quavix::test::DeviceBackend;

struct LossCase {
    std::string name;
    Backend backend;
    bool capture;
    const char* positionCall; // the text of the failed position call; the lock's is "Lock"
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<LossCase> Cases() {
    std::vector<LossCase> cases;
    for (const Backend& b : quavix::test::DeviceBackends()) {
        cases.push_back(
            {std::string(b.name) + "_capture", b, true, "DirectSoundCapture->GetCurrentPosition"});
        cases.push_back({std::string(b.name) + "_playback", b, false, "DirectSound->GetCurrentPosition"});
    }
    return cases;
}

// A second of a 1 kHz tone in 44100 Hz 16-bit stereo: a short notification period, so that the
// worker's timeout, and with it each report after the loss, comes every 46 ms.
std::string WriteToneFile() {
    WAVEFORMATEX format = quavix::test::PcmFormat(44100, 2, 16);
    std::vector<std::uint8_t> bytes(format.nAvgBytesPerSec);
    for (std::size_t frame = 0; frame < bytes.size() / 4; ++frame) {
        const auto v =
            static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * frame / 44100.0));
        for (std::size_t c = 0; c < 2; ++c) {
            bytes[frame * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
            bytes[frame * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    const std::string path = audio_test::TempPath("device-loss-tone.wav");
    CWaveFile file;
    std::uint32_t written = 0;
    EXPECT_EQ(file.Open(path.c_str(), &format, 2), S_OK);
    EXPECT_EQ(file.Write(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &written), S_OK);
    EXPECT_EQ(file.Close(), S_OK);
    return path;
}

class DeviceLoss : public ::testing::TestWithParam<LossCase>, public audio_test::ReportRecorder {
protected:
    void SetUp() override {
        if (!quavix::test::HavePrivatePulse()) {
            GTEST_SKIP() << quavix::test::kNoPulse;
        }
        if (FindProgram("pulseaudio").empty() || FindProgram("pactl").empty()) {
            GTEST_SKIP() << "needs pulseaudio and pactl to start a server of the test's own";
        }
        // What a desktop handler does on a worker thread: records the box for its own thread
        // and returns at once.
        StartRecording();
    }
    void TearDown() override {
        m_Capture.reset();
        m_Player.reset();
        SetSoundSystem(nullptr);
        m_Systems.clear();
        m_Address.reset();
        StopRecording();
    }

    // Makes the server the one that new sound objects connect to. Objects made through the
    // earlier system stay with it (and it stays alive) until the device replaces them.
    void UseServer(const OwnPulseServer& server) {
        m_Address.reset();
        m_Address = std::make_unique<quavix::test::ScopedEnv>("PULSE_SERVER", server.Address());
        m_Systems.push_back(GetParam().backend.make());
        ASSERT_TRUE(m_Systems.back()) << GetParam().backend.name << ": no sound system";
        SetSoundSystem(m_Systems.back().get());
    }
    // The device of the case's kind on the default device of the current system.
    void MakeDevice() {
        if (GetParam().capture) {
            m_Capture = std::make_unique<CountingCapture>(&m_Owner);
            ASSERT_GT(m_Capture->GetDeviceCount(), 0);
            ASSERT_TRUE(m_Capture->SetWaveFormat(44100, 2, 16));
        } else {
            m_Player = std::make_unique<CountingPlayer>(&m_Owner);
            ASSERT_GT(m_Player->GetDeviceCount(), 0);
            CWaveSettings settings;
            settings.m_FileName = WriteToneFile();
            ASSERT_TRUE(m_Player->ChangeSettings(settings));
        }
    }
    CWaveDevice& Device() { return m_Capture ? static_cast<CWaveDevice&>(*m_Capture) : *m_Player; }
    bool Lost() const { return m_Capture ? m_Capture->IsDeviceLost() : m_Player->IsDeviceLost(); }
    std::uint64_t Bytes() const { return m_Capture ? m_Capture->Bytes() : m_Player->Bytes(); }

    NullOwner m_Owner;
    std::unique_ptr<quavix::test::ScopedEnv> m_Address;
    std::vector<std::unique_ptr<ISoundSystem>> m_Systems;
    std::unique_ptr<CountingCapture> m_Capture;
    std::unique_ptr<CountingPlayer> m_Player;
};

// Two notification blocks of the default settings: proof that the stream flows.
constexpr std::uint64_t kFlowing = 2 * 4096;
// Failed wake-ups in a row after the loss: the worker is not held up by its box request, and
// asks for no second box.
constexpr int kReports = 3;

TEST_P(DeviceLoss, TheWorkerReportsTheLossOnceTracesEachWakeUpAndTheDeviceStartsAgainOnAFreshServer) {
    const LossCase& c = GetParam();
    Watchdog watchdog("DeviceLoss." + c.name);
    const std::string terminateLine =
        std::string(c.capture ? "CDirectSoundIn::TerminateThreadIn" : "CDirectSoundOut::TerminateThreadOut") +
        " WaitForSingleObject res: 0x00000000";

    watchdog.Step(1, "starting the first server");
    auto first = std::make_unique<OwnPulseServer>();
    ASSERT_TRUE(first->Ready()) << "the test's own server did not start";
    UseServer(*first);
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    watchdog.Step(1, "Start on the first server");
    ASSERT_TRUE(Device().Start());
    watchdog.Step(1, "waiting for the stream to flow");
    ASSERT_TRUE(WaitFor([&] { return Bytes() >= kFlowing; })) << "nothing flowed on the test's own server";
    ASSERT_TRUE(Boxes().empty());
    ASSERT_FALSE(Lost());

    first->Kill();
    watchdog.Step(1, "waiting for the loss to be reported");
    const auto failedWakeUps = [&] {
        return TracesContaining(std::string("directsound: ") + c.positionCall + " hr=") +
               TracesContaining("directsound: Lock hr=");
    };
    EXPECT_TRUE(WaitFor([&] { return failedWakeUps() >= kReports; })) << "the worker did not report the loss";
    EXPECT_TRUE(Lost());
    EXPECT_EQ(Boxes().size(), 1u) << "one box per loss";
    EXPECT_EQ(Device().GetState(), Running); // the state codes stay; the lost flag tells the rest

    watchdog.Step(1, "Stop after the loss");
    EXPECT_TRUE(Device().Stop());
    EXPECT_EQ(Device().GetState(), Stopped);
    EXPECT_EQ(TracesContaining(terminateLine), 1) << "the worker did not end at its kill event";
    EXPECT_TRUE(Lost()) << "the flag stays until the next Start";

    const std::vector<BoxRequest> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text == c.positionCall || boxes[0].text == "Lock") << boxes[0].text;
    EXPECT_EQ(boxes[0].title, DXGetErrorString(DSERR_NODRIVER));
    EXPECT_NE(boxes[0].thread, std::this_thread::get_id()) << "the box came from the user-interface thread";
    // Every failed wake-up is a server gone, not some other failure.
    EXPECT_EQ(failedWakeUps(),
              TracesContaining(std::string("directsound: ") + c.positionCall + " hr=0x88780078 (DSERR_NODRIVER)") +
                  TracesContaining("directsound: Lock hr=0x88780078 (DSERR_NODRIVER)"));

    // A fresh server: the same device object selects its device again and streams.
    watchdog.Step(2, "starting a fresh server");
    OwnPulseServer second;
    ASSERT_TRUE(second.Ready()) << "the second server did not start";
    UseServer(second);
    Device().CreateDevice(0);
    const std::uint64_t before = Bytes();
    watchdog.Step(2, "Start on the fresh server");
    ASSERT_TRUE(Device().Start());
    EXPECT_FALSE(Lost());
    watchdog.Step(2, "waiting for the stream to flow again");
    EXPECT_TRUE(WaitFor([&] { return Bytes() >= before + kFlowing; }))
        << "nothing flowed on the fresh server";
    watchdog.Step(2, "Stop on the fresh server");
    EXPECT_TRUE(Device().Stop());
    EXPECT_EQ(Device().GetState(), Stopped);
    EXPECT_EQ(Boxes().size(), boxes.size()) << "the fresh server's run reported failures";
    EXPECT_EQ(TracesContaining(terminateLine), 2);
}

// Without a backend that reaches a server there is nothing to lose.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DeviceLoss);
INSTANTIATE_TEST_SUITE_P(Devices, DeviceLoss, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

} // namespace
} // namespace device_loss_test
