/*
 * Creates simulated capture buffers that share this object's state. The state is asked first and
 * can refuse the call; the description is checked before its format pointer is read, and buffer is
 * untouched on failure.
 */
#include "platform/sound/simulated/SimulatedCapture.h"

#include "platform/sound/SoundFormatCheck.h"
#include "platform/sound/simulated/SimulatedCaptureBuffer.h"

HRESULT CSimulatedCapture::CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                               std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    if (const HRESULT hr = m_State->Enter("CreateCaptureBuffer"); FAILED(hr)) {
        return hr;
    }
    if (const HRESULT hr = CheckCaptureDesc(desc); FAILED(hr)) {
        return hr;
    }
    buffer = std::make_unique<CSimulatedCaptureBuffer>(m_State, *desc.lpwfxFormat, desc.dwBufferBytes);
    return S_OK;
}
