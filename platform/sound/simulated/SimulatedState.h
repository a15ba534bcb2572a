#pragma once
// The state shared by a simulated sound system and every object it created: the failure table,
// the call counters, the device lists, the active buffers and the byte totals. Objects hold it
// by shared pointer, so a buffer may outlive its system.
#include "platform/Result.h"
#include "platform/sound/SoundService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSimulatedCaptureBuffer;
class CSimulatedSoundBuffer;

struct SimulatedDevice {
    SoundDeviceId id; // never empty: the default device is configured separately
    std::string description;
};

struct SimulatedState {
    struct Failure {
        HRESULT result = E_FAIL;
        int remaining = 1; // negative: every call
        int skip = 0;      // calls let through before the first failure
        bool outOfMemory = false; // throw std::bad_alloc instead of returning the result
    };

    // Any thread, locks m_Lock: counts the call and returns the failure due for it, or S_OK (or
    // throws std::bad_alloc, for a failure made to).
    HRESULT Enter(const char* call);

    mutable std::mutex m_Lock;
    std::condition_variable m_CallsChanged;
    std::map<std::string, Failure> m_Failures;
    std::map<std::string, int> m_Calls;

    std::optional<std::string> m_DefaultCapture{"Simulated default capture"};
    std::vector<SimulatedDevice> m_CaptureDevices{{"sim-capture-1", "Simulated line in"}};
    std::optional<std::string> m_DefaultPlayback{"Simulated default playback"};
    std::vector<SimulatedDevice> m_PlaybackDevices{{"sim-playback-1", "Simulated speakers"}};
    std::vector<SoundDeviceId> m_OpenedCapture;
    std::vector<SoundDeviceId> m_OpenedPlayback;

    CSimulatedCaptureBuffer* m_ActiveCapture = nullptr;
    CSimulatedSoundBuffer* m_ActivePlayback = nullptr;
    CSimulatedSoundBuffer* m_Primary = nullptr;

    // Real-time mode: buffers produce (capture) or consume (playback) at the format's byte rate.
    bool m_Paced = false;
    std::string m_PacedKeys;
    // Capture rings made from now on keep unread bytes (RingOverrun::KeepUnread), as the real
    // backends' rings do, instead of running round like a sound card's ring.
    bool m_KeepUnread = false;

    std::atomic<std::uint64_t> m_Produced{0};
    std::atomic<std::uint64_t> m_Consumed{0};
};
