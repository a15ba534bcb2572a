#pragma once
// What the capture device tests share: a recording capture device, the simulated sound system
// installed as the process's sound system, and recorders for trace lines and error boxes.
#include "device_test_support.h"

#include "audio/DirectSoundIn.h"
#include "platform/Trace.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capture_test {

using namespace std::chrono_literals;

using audio_test::BoxRequest;
using audio_test::kPatience;
using audio_test::NullOwner;
using audio_test::Pattern;
using audio_test::PatternByte;

// A capture device that keeps every OnData call, with access to its insides for the tests.
class RecordingCapture : public CDirectSoundIn {
public:
    explicit RecordingCapture(CWnd* owner) : CDirectSoundIn(owner) {}
    // Stops here, while the recorder's members still exist: OnData must not reach them later.
    ~RecordingCapture() override { Stop(); }

    bool OnData(const void* data, std::int32_t bytes) override {
        const auto* first = static_cast<const std::uint8_t*>(data);
        {
            std::lock_guard<std::mutex> guard(m_RecordLock);
            m_Calls.emplace_back(first, first + bytes);
            m_Received += static_cast<std::uint64_t>(bytes);
        }
        m_ReceivedAtomic.store(m_Received, std::memory_order_release);
        m_Recorded.notify_all();
        return true;
    }

    void StopBuffer() override {
        if (m_BeforeStopBuffer) {
            m_BeforeStopBuffer();
        }
        CDirectSoundIn::StopBuffer();
    }

    // Waits until OnData has received at least total bytes and the hand-over that brought them
    // has ended (it holds the device mutex throughout); false after kPatience.
    bool WaitForBytes(std::uint64_t total) {
        {
            std::unique_lock<std::mutex> lock(m_RecordLock);
            if (!m_Recorded.wait_for(lock, kPatience, [&] { return m_Received >= total; })) {
                return false;
            }
        }
        CSingleLock barrier(m_Mutex);
        return true;
    }
    std::vector<std::vector<std::uint8_t>> Calls() const {
        std::lock_guard<std::mutex> guard(m_RecordLock);
        return m_Calls;
    }
    std::uint64_t Received() const { return m_ReceivedAtomic.load(std::memory_order_acquire); }

    CMutex& Mutex() { return m_Mutex; }
    CEvent& NotifyEvent() { return m_NotifyEvent; }
    CEvent& KillEvent() { return m_KillEvent; }
    // The members the capture thread uses are read under the device mutex.
    bool HasThread() const { return m_pThread != nullptr; }
    bool HasCaptureObject() const { return m_pDSCapture != nullptr; }
    bool HasBuffer() {
        CSingleLock lock(m_Mutex);
        return m_pDSCaptureBuffer != nullptr;
    }
    std::uint32_t InNotifyLen() {
        CSingleLock lock(m_Mutex);
        return m_InNotifyLen;
    }
    std::uint32_t InBufferSize() {
        CSingleLock lock(m_Mutex);
        return m_InBufferSize;
    }
    std::uint32_t NextCaptureOffset() {
        CSingleLock lock(m_Mutex);
        return m_NextCaptureOffset;
    }
    std::uint32_t WaitTimeout() const { return m_WaitTimeout.load(); }
    const DSBPOSITIONNOTIFY* NotifyPositions() const { return m_NotifyPositions; }
    const std::vector<SoundDeviceId>& DeviceIds() const { return m_DeviceGuids; }
    void RunCaptureLoop() { InThread(); }

    std::function<void()> m_BeforeStopBuffer;

private:
    mutable std::mutex m_RecordLock;
    std::condition_variable m_Recorded;
    std::vector<std::vector<std::uint8_t>> m_Calls;
    std::uint64_t m_Received = 0;
    std::atomic<std::uint64_t> m_ReceivedAtomic{0};
};

// Installs the simulation as the sound system and records trace lines and error boxes.
class CaptureFixture : public ::testing::Test, public audio_test::ReportRecorder {
protected:
    void SetUp() override {
        SetSoundSystem(&m_Sim);
        StartRecording();
    }
    void TearDown() override {
        m_Device.reset();
        StopRecording();
        SetSoundSystem(nullptr);
    }

    // A device with its device list filled and device 0 selected, set to 16-bit stereo.
    RecordingCapture& MakeDevice(std::uint32_t rate = 8000, std::uint16_t bits = 16) {
        m_Device = std::make_unique<RecordingCapture>(&m_Owner);
        m_Device->GetDeviceCount();
        EXPECT_TRUE(m_Device->SetWaveFormat(rate, 2, bits));
        return *m_Device;
    }
    RecordingCapture& StartDevice(std::uint32_t rate = 8000) {
        RecordingCapture& device = MakeDevice(rate);
        EXPECT_TRUE(device.Start());
        EXPECT_NE(m_Sim.ActiveCapture(), nullptr);
        return device;
    }

    // Produces the next count pattern bytes into the running device's ring.
    void Produce(std::uint32_t count) {
        CSimulatedCaptureBuffer* buffer = m_Sim.ActiveCapture();
        ASSERT_NE(buffer, nullptr);
        const auto bytes = Pattern(m_Produced, count);
        ASSERT_EQ(buffer->Produce(bytes.data(), count), count);
        m_Produced += count;
    }
    // The same while holding the device mutex: the capture thread reads all of it at once.
    void ProduceHeld(std::uint32_t count) {
        CSingleLock lock(m_Device->Mutex());
        Produce(count);
    }

    CSimulatedSoundSystem m_Sim;
    NullOwner m_Owner;
    std::unique_ptr<RecordingCapture> m_Device;
    std::uint64_t m_Produced = 0;
};

inline const std::string kKillLine =
    "directsound: !!!!!!!!!!!!! CDirectSoundIn::InThread kill Event !!!!!!!!!!!!!!!!!!!!\n";
inline const std::string kWaitEndedLine =
    "directsound: CDirectSoundIn::TerminateThreadIn WaitForSingleObject res: 0x00000000\n";

} // namespace capture_test
