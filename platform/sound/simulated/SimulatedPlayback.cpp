#include "platform/sound/simulated/SimulatedPlayback.h"

#include "platform/sound/simulated/SimulatedFormat.h"
#include "platform/sound/simulated/SimulatedSoundBuffer.h"

namespace {
constexpr std::uint32_t kMinBufferBytes = 4;
}

HRESULT CSimulatedPlayback::SetCooperativeLevel(CWnd* owner, std::uint32_t level) {
    if (const HRESULT hr = m_State->Enter("SetCooperativeLevel"); FAILED(hr)) {
        return hr;
    }
    if (owner == nullptr || level == 0) {
        return DSERR_INVALIDPARAM;
    }
    m_Level->store(level);
    return S_OK;
}

HRESULT CSimulatedPlayback::CreateSoundBuffer(const DSBUFFERDESC& desc,
                                              std::unique_ptr<ISoundBuffer>& buffer) {
    if (const HRESULT hr = m_State->Enter("CreateSoundBuffer"); FAILED(hr)) {
        return hr;
    }
    if (desc.dwSize < 20) {
        return DSERR_INVALIDPARAM;
    }
    if ((desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
        if (desc.dwBufferBytes != 0 || desc.lpwfxFormat != nullptr) {
            return DSERR_INVALIDPARAM;
        }
    } else {
        if (desc.dwBufferBytes < kMinBufferBytes) {
            return DSERR_INVALIDPARAM;
        }
        if (const HRESULT hr = SimulatedCheckRing(desc.lpwfxFormat, desc.dwBufferBytes); FAILED(hr)) {
            return hr;
        }
    }
    buffer = std::make_unique<CSimulatedSoundBuffer>(m_State, m_Level, desc);
    return S_OK;
}
