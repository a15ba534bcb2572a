#include "platform/sound/portaudio/PortAudioCapture.h"

#include "platform/sound/RingCaptureBuffer.h"
#include "platform/sound/SoundFormatCheck.h"
#include "platform/sound/portaudio/PortAudioStream.h"

CPortAudioCapture::CPortAudioCapture(std::shared_ptr<CPortAudioLibrary> library, PaDeviceIndex device)
    : m_Library(std::move(library)), m_Device(device) {}

HRESULT CPortAudioCapture::CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                               std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    HRESULT hr = CheckCaptureDesc(desc);
    if (FAILED(hr))
        return hr;
    auto ring = std::make_unique<CSoundRing>(desc.dwBufferBytes, SilenceByte(*desc.lpwfxFormat));
    std::unique_ptr<CPortAudioStream> stream;
    hr = CPortAudioStream::Create(m_Library, CPortAudioStream::Direction::Input, m_Device, *desc.lpwfxFormat,
                                  *ring, stream);
    if (FAILED(hr))
        return hr;
    buffer = std::make_unique<CRingCaptureBuffer>(std::move(ring), std::move(stream));
    return S_OK;
}
