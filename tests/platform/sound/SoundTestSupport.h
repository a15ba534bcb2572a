#pragma once
// Helpers for the tests that run the sound backends against a private PulseAudio server.
#include "platform/WaveFormat.h"
#include "platform/sound/SoundBackends.h"
#include "platform/sound/SoundService.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#if !defined(_WIN32)
#include <unistd.h>
#endif
#include <vector>

namespace quavix::test {

// A device backend of this build, by the name its tests use; make gives a fresh sound system.
struct DeviceBackend {
    const char* name;
    std::unique_ptr<ISoundSystem> (*make)();
};
inline void PrintTo(const DeviceBackend& backend, std::ostream* os) {
    *os << backend.name;
}
// The device backends this build has: PulseAudio and PortAudio, where they were built.
inline std::vector<DeviceBackend> DeviceBackends() {
    std::vector<DeviceBackend> backends;
#if QUAVIX_HAVE_PULSE
    backends.push_back({"pulse", [] { return CreatePulseSoundSystem(true); }});
#endif
#if QUAVIX_HAVE_PORTAUDIO
    backends.push_back({"portaudio", [] { return CreatePortAudioSoundSystem(); }});
#endif
    return backends;
}

// True inside tests/scripts/with-pulse.sh, which starts the private server.
inline bool HavePrivatePulse() {
    return std::getenv("QUAVIX_TEST_PULSE") != nullptr;
}
inline constexpr const char* kNoPulse = "needs the private PulseAudio server: run under "
                                        "tests/scripts/with-pulse.sh (pulseaudio is not installed)";

inline WAVEFORMATEX PcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

struct ListedDevice {
    std::optional<SoundDeviceId> id; // none: the default device
    std::string description;
};

inline std::vector<ListedDevice> ListDevices(ISoundSystem& system, bool capture, HRESULT* hr = nullptr) {
    std::vector<ListedDevice> devices;
    auto collect = [&](const SoundDeviceId* id, const std::string& description) {
        devices.push_back({id ? std::optional<SoundDeviceId>(*id) : std::nullopt, description});
        return true;
    };
    const HRESULT result = capture ? system.EnumerateCapture(collect) : system.EnumeratePlayback(collect);
    if (hr)
        *hr = result;
    return devices;
}

// The identifier of the device with that description; none when it is not listed.
inline std::optional<SoundDeviceId> FindDevice(ISoundSystem& system, bool capture,
                                               const std::string& description) {
    for (const ListedDevice& device : ListDevices(system, capture)) {
        if (device.id && device.description == description)
            return device.id;
    }
    return std::nullopt;
}

// Power of one frequency in one channel of interleaved 16-bit frames, normalised to the number
// of samples (a full-scale sine gives about 0.25).
inline double TonePower(const std::int16_t* frames, std::size_t count, int channels, int channel, double hz,
                        double rate) {
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = frames[i * channels + channel] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return power / (static_cast<double>(count) * count);
}

#if !defined(_WIN32)
// The full path of a program on PATH; empty when there is none.
inline std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_Name(name) {
        if (const char* old = std::getenv(name))
            m_Old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_Old)
            ::setenv(m_Name, m_Old->c_str(), 1);
        else
            ::unsetenv(m_Name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_Name;
    std::optional<std::string> m_Old;
};

#endif // !_WIN32

} // namespace quavix::test
