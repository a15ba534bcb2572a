#pragma once
// The in-process sound system, for tests, fault injection and running without a sound card.
//
// Constructed directly it is inert: nothing is captured or heard until a test, standing in for
// the sound card's audio thread, calls Produce on the active capture buffer or Consume on the
// active playback buffer. CreateSimulatedSoundSystem() (what QUAVIX_AUDIO=simulated chooses)
// returns one in paced mode: buffers then capture a cycle of telephone keys (QUAVIX_SIM_KEYS,
// empty for silence) and play out at the format's byte rate in real time.
//
// Devices: the default device first, without an identifier, then the configured ones. Every
// call of the service can be made to fail through the failure table, keyed by call name:
// "Enumerate", "CreateCapture", "CreatePlayback", "CreateCaptureBuffer", "QueryNotify",
// "SetNotificationPositions", "Start", "Stop", "GetCurrentPosition", "Lock", "Unlock", "Play",
// "SetFormat", "SetCooperativeLevel", "CreateSoundBuffer", "SetCurrentPosition", "Restore".
//
// Threads: the service calls follow the service's own rules; the test controls below may be
// called from any thread and take the simulation's lock; Produce and Consume take none.
#include "platform/sound/SoundService.h"
#include "platform/sound/simulated/SimulatedCaptureBuffer.h"
#include "platform/sound/simulated/SimulatedSoundBuffer.h"
#include "platform/sound/simulated/SimulatedState.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSimulatedSoundSystem final : public ISoundSystem {
public:
    static constexpr int kAlways = -1;
    static constexpr const char* kDefaultKeys = "1234567890*#ABCD";

    CSimulatedSoundSystem();

    const char* Name() const override { return "simulated"; }
    HRESULT EnumerateCapture(const SoundEnumCallback& callback) override;
    HRESULT CreateCapture(const SoundDeviceId& id, std::unique_ptr<ISoundCapture>& capture) override;
    HRESULT EnumeratePlayback(const SoundEnumCallback& callback) override;
    HRESULT CreatePlayback(const SoundDeviceId& id, std::unique_ptr<ISoundPlayback>& playback) override;

    // The devices enumerated: the default (when a description is given) and then the list.
    void SetCaptureDevices(std::optional<std::string> defaultDescription,
                           std::vector<SimulatedDevice> devices);
    void SetPlaybackDevices(std::optional<std::string> defaultDescription,
                            std::vector<SimulatedDevice> devices);

    // Makes the named call fail with result: count times (kAlways: every time), after letting
    // skip calls through. A later entry for the same call replaces the earlier one.
    void Fail(const std::string& call, HRESULT result, int count = 1, int skip = 0);
    // Makes the named call throw std::bad_alloc, count times (kAlways: every time).
    void FailOutOfMemory(const std::string& call, int count = 1);
    void ClearFailures();
    // How often the named call was made (failed calls included).
    int Calls(const std::string& call) const;
    // Waits until the named call has been made at least count times; false after timeoutMs.
    bool WaitForCalls(const std::string& call, int count, std::uint32_t timeoutMs) const;

    // The most recently created capture, streaming playback and primary buffers that still
    // live, or null. The pointer is valid until the device releases the buffer.
    CSimulatedCaptureBuffer* ActiveCapture() const;
    CSimulatedSoundBuffer* ActivePlayback() const;
    CSimulatedSoundBuffer* Primary() const;
    // The identifiers that capture and playback objects were created for, in order.
    std::vector<SoundDeviceId> OpenedCapture() const;
    std::vector<SoundDeviceId> OpenedPlayback() const;
    // Every byte produced into and consumed from any buffer of this system.
    std::uint64_t Produced() const;
    std::uint64_t Consumed() const;

    // Real-time mode for the buffers started from now on; keys: the captured cycle ("" silence).
    void SetPaced(bool paced, std::string keys = kDefaultKeys);
    // Capture rings made from now on never let Produce overwrite bytes that the device has not
    // read yet (what the PulseAudio and PortAudio rings do): Produce then drops what does not
    // fit and the ring counts the overrun. Off by default: the ring runs round as a card's does.
    void SetKeepUnread(bool keep);

private:
    HRESULT Enumerate(const std::optional<std::string>& defaultDescription,
                      const std::vector<SimulatedDevice>& devices, const SoundEnumCallback& callback);

    std::shared_ptr<SimulatedState> m_State;
};
