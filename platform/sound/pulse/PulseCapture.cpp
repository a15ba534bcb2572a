/*
 * Builds capture buffers over a ring that a PulseAudio record stream feeds. The opener passed to
 * the ring buffer carries the shared connection, so buffers do not need this object's own
 * reference.
 */
#include "platform/sound/pulse/PulseCapture.h"

#include "platform/sound/BackendBuffers.h"
#include "platform/sound/RingCaptureBuffer.h"
#include "platform/sound/pulse/PulseStream.h"

CPulseCapture::CPulseCapture(std::shared_ptr<CPulseContext> context, std::string source)
    : m_Context(std::move(context)), m_Source(std::move(source)) {}

HRESULT CPulseCapture::CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                           std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    return CRingCaptureBuffer::Create(
        desc, OpenStreamWith<CPulseStream>(m_Context, CPulseStream::Direction::Record, m_Source), buffer);
}
