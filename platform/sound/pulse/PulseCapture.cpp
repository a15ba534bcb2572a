#include "platform/sound/pulse/PulseCapture.h"

#include "platform/sound/RingCaptureBuffer.h"
#include "platform/sound/pulse/PulseStream.h"

CPulseCapture::CPulseCapture(std::shared_ptr<CPulseContext> context, std::string source)
    : m_Context(std::move(context)), m_Source(std::move(source)) {}

HRESULT CPulseCapture::CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                           std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    return CRingCaptureBuffer::Create(
        desc,
        [this](const WAVEFORMATEX& format, CSoundRing& ring, std::unique_ptr<ISoundStream>& stream) {
            std::unique_ptr<CPulseStream> made;
            const HRESULT hr =
                CPulseStream::Create(m_Context, CPulseStream::Direction::Record, m_Source, format, ring, made);
            stream = std::move(made);
            return hr;
        },
        buffer);
}
