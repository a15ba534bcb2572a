#include "platform/sound/pulse/PulseCapture.h"

#include "platform/sound/RingCaptureBuffer.h"
#include "platform/sound/SoundFormatCheck.h"
#include "platform/sound/pulse/PulseStream.h"

CPulseCapture::CPulseCapture(std::shared_ptr<CPulseContext> context, std::string source)
    : m_Context(std::move(context)), m_Source(std::move(source)) {}

HRESULT CPulseCapture::CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                           std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    HRESULT hr = CheckCaptureDesc(desc);
    if (FAILED(hr))
        return hr;
    auto ring = std::make_unique<CSoundRing>(desc.dwBufferBytes, SilenceByte(*desc.lpwfxFormat));
    std::unique_ptr<CPulseStream> stream;
    hr = CPulseStream::Create(m_Context, CPulseStream::Direction::Record, m_Source, *desc.lpwfxFormat, *ring,
                              stream);
    if (FAILED(hr))
        return hr;
    buffer = std::make_unique<CRingCaptureBuffer>(std::move(ring), std::move(stream));
    return S_OK;
}
