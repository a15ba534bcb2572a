#pragma once
// The capture object of one PortAudio input device.
#include "platform/sound/SoundService.h"
#include "platform/sound/portaudio/PortAudioLibrary.h"

#include <memory>

class CPortAudioCapture final : public ISoundCapture {
public:
    CPortAudioCapture(std::shared_ptr<CPortAudioLibrary> library, PaDeviceIndex device); // UI thread
    // UI thread. DSERR_BADFORMAT when the device refuses the rate, channels or sample size.
    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                std::unique_ptr<ISoundCaptureBuffer>& buffer) override;

private:
    std::shared_ptr<CPortAudioLibrary> m_Library;
    const PaDeviceIndex m_Device;
};
