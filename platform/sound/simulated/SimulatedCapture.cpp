#include "platform/sound/simulated/SimulatedCapture.h"

#include "platform/sound/simulated/SimulatedCaptureBuffer.h"
#include "platform/sound/simulated/SimulatedFormat.h"

HRESULT CSimulatedCapture::CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                               std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    if (const HRESULT hr = m_State->Enter("CreateCaptureBuffer"); FAILED(hr)) {
        return hr;
    }
    if (desc.dwSize < 20) {
        return DSERR_INVALIDPARAM;
    }
    if (const HRESULT hr = SimulatedCheckRing(desc.lpwfxFormat, desc.dwBufferBytes); FAILED(hr)) {
        return hr;
    }
    buffer = std::make_unique<CSimulatedCaptureBuffer>(m_State, *desc.lpwfxFormat, desc.dwBufferBytes);
    return S_OK;
}
