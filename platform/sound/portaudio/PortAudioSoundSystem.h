#pragma once
// The PortAudio sound system: every device with input channels for capture and every device
// with output channels for playback, described as "Device (Host API)", after the default device.
// The list is the one PortAudio found when it was initialised: when the system was made, or at
// the last RescanDevices.
#include "platform/sound/SoundService.h"
#include "platform/sound/portaudio/PortAudioLibrary.h"

#include <memory>

class CPortAudioSoundSystem final : public ISoundSystem {
public:
    explicit CPortAudioSoundSystem(std::shared_ptr<CPortAudioLibrary> library);

    const char* Name() const override { return "portaudio"; } // any thread
    // UI thread, no lock. DSERR_NODRIVER when PortAudio is not initialised, or for an
    // identifier it does not know.
    HRESULT EnumerateCapture(const SoundEnumCallback& callback) override;
    HRESULT CreateCapture(const SoundDeviceId& id, std::unique_ptr<ISoundCapture>& capture) override;
    HRESULT EnumeratePlayback(const SoundEnumCallback& callback) override;
    HRESULT CreatePlayback(const SoundDeviceId& id, std::unique_ptr<ISoundPlayback>& playback) override;
    // UI thread, no lock. PortAudio finds its devices only when it is initialised: this
    // initialises it afresh, unless a capture or playback object still holds the library (its
    // device numbers belong to the old list, and a stream may run).
    void RescanDevices() override;

private:
    HRESULT Enumerate(bool input, const SoundEnumCallback& callback) const;
    PaDeviceIndex Resolve(bool input, const SoundDeviceId& id) const;
    bool HasChannels(bool input, PaDeviceIndex index) const;

    std::shared_ptr<CPortAudioLibrary> m_Library;
};
