#pragma once
// What the playback device tests share: a recording playback device, the simulated sound system
// installed as the process's sound system (the tests are its sound card: they call Consume),
// wave files written for the test, and recorders for trace lines and error boxes.
#include "device_test_support.h"

#include "audio/DirectSoundOut.h"
#include "platform/Trace.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace playback_test {

using namespace std::chrono_literals;

using audio_test::BoxRequest;
using audio_test::kPatience;
using audio_test::NullOwner;
using audio_test::PatternByte;

// The first count bytes of the pattern: a test file's data.
inline std::vector<std::uint8_t> Pattern(std::uint32_t count) {
    return audio_test::Pattern(0, count);
}

// bytes[from, from + count) of data repeated without end.
inline std::vector<std::uint8_t> Cyclic(const std::vector<std::uint8_t>& data, std::uint64_t from,
                                        std::uint32_t count) {
    std::vector<std::uint8_t> out(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = data[(from + i) % data.size()];
    }
    return out;
}

inline WAVEFORMATEX Pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    return quavix::test::PcmFormat(rate, channels, bits);
}

// Writes a RIFF WAVE file by hand: a "fmt " chunk of fmtSize bytes (16, or 18 with a zero extra
// size) and a "data" chunk that declares dataSize bytes (default: the bytes given).
inline std::string WriteWave(const std::string& name, const WAVEFORMATEX& format,
                             const std::vector<std::uint8_t>& data, std::uint32_t fmtSize = 16,
                             std::int64_t dataSize = -1) {
    const std::string path = audio_test::TempPath(name);
    std::vector<std::uint8_t> file;
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    const auto tag = [&](const char* id) { file.insert(file.end(), id, id + 4); };
    const auto declared = static_cast<std::uint32_t>(dataSize < 0 ? data.size() : dataSize);
    tag("RIFF");
    put32(4 + 8 + fmtSize + 8 + declared);
    tag("WAVE");
    tag("fmt ");
    put32(fmtSize);
    const auto* record = reinterpret_cast<const std::uint8_t*>(&format);
    file.insert(file.end(), record, record + 16);
    file.resize(file.size() + (fmtSize - 16), 0);
    tag("data");
    put32(declared);
    file.insert(file.end(), data.begin(), data.end());
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr) << path;
    if (out != nullptr) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    return path;
}

// A playback device that keeps every OnData call (with the ring offset it was given for), with
// access to its insides and hooks into its steps.
class RecordingPlayer : public CDirectSoundOut {
public:
    struct Call {
        std::uint32_t offset;
        std::vector<std::uint8_t> bytes;
    };

    explicit RecordingPlayer(CWnd* owner) : CDirectSoundOut(owner) {}
    // Stops here, while the recorder's members still exist: OnData must not reach them later.
    ~RecordingPlayer() override { Stop(); }

    bool OnData(const void* data, std::int32_t bytes) override {
        const auto* first = static_cast<const std::uint8_t*>(data);
        {
            std::lock_guard<std::mutex> guard(m_RecordLock);
            m_Calls.push_back({m_NextWriteOffset, std::vector<std::uint8_t>(first, first + bytes)});
        }
        if (m_Fill != 0) {
            // What a subclass that makes its own sound does: replaces the region's bytes.
            std::fill_n(static_cast<std::uint8_t*>(const_cast<void*>(data)), bytes, m_Fill);
        }
        return true;
    }
    void StartBuffer() override {
        CDirectSoundOut::StartBuffer();
        if (m_AfterStartBuffer) {
            m_AfterStartBuffer();
        }
    }
    void StopBuffer() override {
        CDirectSoundOut::StopBuffer();
        if (m_AfterStopBuffer) {
            m_AfterStopBuffer();
        }
    }
    bool CreateWorkThread() override {
        const bool started = CDirectSoundOut::CreateWorkThread();
        if (started && m_AfterCreateWorkThread) {
            m_AfterCreateWorkThread();
        }
        return started;
    }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> guard(m_RecordLock);
        return m_Calls;
    }
    // Under the device mutex, so that no refill is half done.
    std::uint32_t NextWriteOffset() {
        CSingleLock lock(m_Mutex);
        return m_NextWriteOffset;
    }
    HRESULT Notify() { return OnPlayNotify(); }

    CMutex& Mutex() { return m_Mutex; }
    CEvent& NotifyEvent() { return m_NotifyEvent; }
    bool HasThread() const { return m_WaveOutThread != nullptr; }
    bool HasPlaybackObject() const { return m_pDirectSound != nullptr; }
    bool HasFile() const { return m_pOutFile != nullptr; }
    std::int32_t OutNotifyLen() const { return m_OutNotifyLen; }
    std::uint32_t OutBufferSize() const { return m_OutBufferSize; }
    std::uint32_t WaitTimeout() const { return m_WaitTimeout.load(); }
    const DSBPOSITIONNOTIFY* NotifyPositions() const { return m_NotifyPositions; }
    const std::vector<SoundDeviceId>& DeviceIds() const { return m_DeviceGuids; }
    static std::atomic<std::uint32_t>& LastNotifyTime() { return s_LastNotifyTime; }

    std::uint8_t m_Fill = 0; // non-zero: OnData writes this byte over each region
    std::function<void()> m_AfterStartBuffer;
    std::function<void()> m_AfterStopBuffer;
    std::function<void()> m_AfterCreateWorkThread;

private:
    mutable std::mutex m_RecordLock;
    std::vector<Call> m_Calls;
};

// Polls a condition until it holds; false after kPatience.
inline bool WaitUntil(const std::function<bool()>& condition) {
    return audio_test::PollUntil(condition, kPatience, 1ms);
}

// Installs the simulation as the sound system and records trace lines and error boxes.
class PlaybackFixture : public ::testing::Test, public audio_test::ReportRecorder {
protected:
    void SetUp() override {
        SetSoundSystem(&m_Sim);
        StartRecording();
    }
    void TearDown() override {
        m_Player.reset();
        StopRecording();
        SetSoundSystem(nullptr);
    }

    // A device with its list filled and device 0 selected, set to play the file (none: "").
    RecordingPlayer& MakePlayer(const std::string& file, std::int32_t notifyLen = 4096,
                                std::int32_t buffs = 5) {
        m_Player = std::make_unique<RecordingPlayer>(&m_Owner);
        m_Player->GetDeviceCount();
        CWaveSettings settings;
        settings.m_FileName = file;
        settings.m_NotifyLen = notifyLen;
        settings.m_Buffs = buffs;
        m_Player->ChangeSettings(settings);
        return *m_Player;
    }
    // The streaming buffer the running device plays.
    CSimulatedSoundBuffer& Speaker() {
        CSimulatedSoundBuffer* buffer = m_Sim.ActivePlayback();
        EXPECT_NE(buffer, nullptr);
        return *buffer;
    }
    // Plays count bytes and returns what was heard.
    std::vector<std::uint8_t> Hear(std::uint32_t count) {
        std::vector<std::uint8_t> heard(count);
        EXPECT_EQ(Speaker().Consume(count, heard.data()), count);
        m_Heard += count;
        return heard;
    }
    // Waits until the worker has refilled everything played so far. (The play position is
    // counted here rather than asked for, so that a failure injected into the position calls
    // reaches the worker.)
    bool WaitForRefill() {
        const auto play = static_cast<std::uint32_t>(m_Heard % m_Player->OutBufferSize());
        return WaitUntil([&] { return m_Player->NextWriteOffset() == play; });
    }

    CSimulatedSoundSystem m_Sim;
    NullOwner m_Owner;
    std::unique_ptr<RecordingPlayer> m_Player;
    std::uint64_t m_Heard = 0; // bytes the tests played, since the last start
};

inline const std::string kKillLine =
    "directsound: !!!!!!!!!!!!! CDirectSoundOut::WorkThread kill Event !!!!!!!!!!!!!!!!!!!!\n";
inline const std::string kWaitEndedLine =
    "directsound: CDirectSoundOut::TerminateThreadOut WaitForSingleObject res: 0x00000000\n";

} // namespace playback_test
