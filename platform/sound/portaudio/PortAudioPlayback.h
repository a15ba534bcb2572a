#pragma once
// The playback object of one PortAudio output device.
#include "platform/sound/SoundService.h"
#include "platform/sound/portaudio/PortAudioLibrary.h"

#include <memory>

class CPortAudioPlayback final : public ISoundPlayback {
public:
    CPortAudioPlayback(std::shared_ptr<CPortAudioLibrary> library, PaDeviceIndex device); // UI thread
    // PortAudio has no cooperative levels: every level is granted. UI thread.
    HRESULT SetCooperativeLevel(CWnd* owner, std::uint32_t level) override;
    // UI thread. DSERR_BADFORMAT when the device refuses the rate, channels or sample size.
    HRESULT CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<ISoundBuffer>& buffer) override;

private:
    static HRESULT CanPlay(const CPortAudioLibrary& library, PaDeviceIndex device,
                           const WAVEFORMATEX& format);

    std::shared_ptr<CPortAudioLibrary> m_Library;
    const PaDeviceIndex m_Device;
};
