#pragma once
// PortAudio, initialised for as long as a sound system or one of its streams needs it, and its
// device list, which PortAudio fixes at initialisation.
#include "platform/Result.h"

#include "platform/sound/portaudio/PortAudioApi.h"

#include <memory>
#include <string>

class CPortAudioLibrary {
public:
    // Loads and initialises PortAudio with the ALSA and JACK libraries' own diagnostics silenced: on a
    // machine without a sound card they print some hundred lines while PortAudio probes. UI
    // thread.
    static std::shared_ptr<CPortAudioLibrary> Open();
    ~CPortAudioLibrary(); // UI thread
    CPortAudioLibrary(const CPortAudioLibrary&) = delete;
    CPortAudioLibrary& operator=(const CPortAudioLibrary&) = delete;

    // UI thread, for all below. False when PortAudio could not be loaded or initialised.
    bool Ok() const { return m_Ok; }
    int DeviceCount() const;
    // "Device (Host API)", with " #2", " #3" ... for a repeated description: the identifier.
    std::string Describe(PaDeviceIndex index) const;
    // The device with that description; paNoDevice when there is none.
    PaDeviceIndex Find(const std::string& description) const;
    int InputChannels(PaDeviceIndex index) const;
    int OutputChannels(PaDeviceIndex index) const;

private:
    CPortAudioLibrary() = default;
    std::string PlainDescription(PaDeviceIndex index) const;
    bool m_Ok = false;
};
