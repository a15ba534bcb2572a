/*
 * Creates sound buffers that share this object's cooperative level through one atomic, so a level
 * set after a primary buffer was created still decides whether its SetFormat is allowed.
 */
#include "platform/sound/simulated/SimulatedPlayback.h"

#include "platform/sound/SoundFormatCheck.h"
#include "platform/sound/simulated/SimulatedSoundBuffer.h"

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
    // Must precede the construction, which dereferences the format of a non-primary buffer
    // untested. On failure, buffer is left as it was.
    if (const HRESULT hr = CheckPlaybackDesc(desc); FAILED(hr)) {
        return hr;
    }
    buffer = std::make_unique<CSimulatedSoundBuffer>(m_State, m_Level, desc);
    return S_OK;
}
