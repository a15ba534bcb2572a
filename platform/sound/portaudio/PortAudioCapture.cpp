/*
 * Passes the library and the device number on to a stream opener and leaves the buffering to the
 * ring capture buffer, whose result goes back to the caller unchanged. Constructing the object
 * opens no stream.
 */
#include "platform/sound/portaudio/PortAudioCapture.h"

#include "platform/sound/BackendBuffers.h"
#include "platform/sound/RingCaptureBuffer.h"
#include "platform/sound/portaudio/PortAudioStream.h"

CPortAudioCapture::CPortAudioCapture(std::shared_ptr<CPortAudioLibrary> library, PaDeviceIndex device)
    : m_Library(std::move(library)), m_Device(device) {}

HRESULT CPortAudioCapture::CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                               std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    return CRingCaptureBuffer::Create(
        desc, OpenStreamWith<CPortAudioStream>(m_Library, CPortAudioStream::Direction::Input, m_Device), buffer);
}
