#pragma once
// What the capture device tests on a real PulseAudio server share: the two backends, a capture
// device that keeps what OnData received and can look at its ring, and a fixture that installs
// the backend as the process's sound system and records trace lines and error boxes.
#include "capture_test_fixture.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include "platform/sound/SoundBackends.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <tuple>

namespace capture_pulse_test {

struct Backend {
    const char* name;
    std::unique_ptr<ISoundSystem> (*make)();
    const char* captureDevice; // the device list entry that hears test_sink
};

inline void PrintTo(const Backend& backend, std::ostream* os) {
    *os << backend.name;
}

inline std::vector<Backend> Backends() {
    std::vector<Backend> backends;
#if QUAVIX_HAVE_PULSE
    backends.push_back({"pulse", [] { return CreatePulseSoundSystem(true); }, "Monitor of Test_Sink"});
#endif
#if QUAVIX_HAVE_PORTAUDIO
    backends.push_back({"portaudio", [] { return CreatePortAudioSoundSystem(); }, "pulse (ALSA)"});
#endif
    return backends;
}

// The capture device with a look at its ring, as the capture thread would take it.
class ProbedCapture : public capture_test::RecordingCapture {
public:
    using RecordingCapture::RecordingCapture;
    // UI thread; takes the device mutex. The ring's read position call, and a lock of one block.
    HRESULT ProbePosition() {
        CSingleLock lock(m_Mutex);
        std::uint32_t capture = 0, read = 0;
        return m_pDSCaptureBuffer ? m_pDSCaptureBuffer->GetCurrentPosition(&capture, &read) : E_FAIL;
    }
    HRESULT ProbeLock() {
        CSingleLock lock(m_Mutex);
        if (!m_pDSCaptureBuffer)
            return E_FAIL;
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t l1 = 0, l2 = 0;
        const HRESULT hr = m_pDSCaptureBuffer->Lock(0, m_InNotifyLen, &p1, &l1, &p2, &l2, 0);
        if (SUCCEEDED(hr))
            m_pDSCaptureBuffer->Unlock(p1, l1, p2, l2);
        return hr;
    }
    // Everything OnData received, as 16-bit samples.
    std::vector<std::int16_t> Samples() const {
        std::vector<std::int16_t> samples;
        for (const auto& call : Calls()) {
            const std::size_t at = samples.size();
            samples.resize(at + call.size() / 2);
            std::memcpy(samples.data() + at, call.data(), call.size() / 2 * 2);
        }
        return samples;
    }
};

class PulseCaptureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!quavix::test::HavePrivatePulse())
            GTEST_SKIP() << quavix::test::kNoPulse;
        TraceSetSink([this](std::string_view source, int, std::string_view text) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Traces.push_back(std::string(source) + ": " + std::string(text));
        });
        SetErrorBoxHandler([this](const std::string& text, const std::string& title) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Boxes.push_back(title + ": " + text);
        });
    }
    void TearDown() override {
        m_Device.reset(); // stops it while the sound system still exists
        SetSoundSystem(nullptr);
        m_System.reset();
        TraceSetSink({});
        SetErrorBoxHandler({});
    }
    // Makes the backend the process's sound system (the environment must already name the server).
    void UseBackend(const Backend& backend) {
        m_System = backend.make();
        ASSERT_TRUE(m_System) << backend.name << ": no sound system";
        SetSoundSystem(m_System.get());
    }
    // A device on the listed entry with that description (empty: the first, the default), set to
    // 16-bit stereo at rate.
    ProbedCapture& MakeDevice(const std::string& description, std::uint32_t rate) {
        m_Device = std::make_unique<ProbedCapture>(&m_Owner);
        int index = description.empty() && m_Device->GetDeviceCount() > 0 ? 0 : -1;
        for (int i = 0; i < m_Device->GetDeviceCount(); ++i) {
            if (m_Device->GetDeviceName(i) == description)
                index = i;
        }
        EXPECT_GE(index, 0) << "'" << description << "' is not in the device list";
        m_Device->CreateDevice(std::max(index, 0));
        EXPECT_TRUE(m_Device->SetWaveFormat(rate, 2, 16));
        return *m_Device;
    }
    // True when some trace line holds every one of the texts.
    bool Traced(std::initializer_list<std::string_view> texts) {
        std::lock_guard<std::mutex> guard(m_Lock);
        return std::any_of(m_Traces.begin(), m_Traces.end(), [&](const std::string& line) {
            return std::all_of(texts.begin(), texts.end(),
                               [&](std::string_view t) { return line.find(t) != std::string::npos; });
        });
    }

    capture_test::NullOwner m_Owner;
    std::unique_ptr<ISoundSystem> m_System;
    std::unique_ptr<ProbedCapture> m_Device;
    std::mutex m_Lock;
    std::vector<std::string> m_Traces;
    std::vector<std::string> m_Boxes;
};

} // namespace capture_pulse_test
