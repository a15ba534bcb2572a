#include "platform/sound/RingPlaybackBuffer.h"

CRingPlaybackBuffer::CRingPlaybackBuffer(std::unique_ptr<CSoundRing> ring,
                                         std::unique_ptr<ISoundStream> stream)
    : m_Ring(std::move(ring)), m_Stream(std::move(stream)) {}

CRingPlaybackBuffer::~CRingPlaybackBuffer() {
    m_Ring->SetRunning(false, true);
    m_Stream.reset();
}

HRESULT CRingPlaybackBuffer::QueryNotify(ISoundNotify** notify) {
    if (notify == nullptr)
        return DSERR_INVALIDPARAM;
    *notify = this;
    return S_OK;
}

HRESULT CRingPlaybackBuffer::SetNotificationPositions(std::uint32_t count,
                                                      const DSBPOSITIONNOTIFY* positions) {
    return m_Ring->SetNotificationPositions(count, positions);
}

HRESULT CRingPlaybackBuffer::SetFormat(const WAVEFORMATEX&) {
    return DSERR_INVALIDCALL;
}

HRESULT CRingPlaybackBuffer::Play(std::uint32_t reserved, std::uint32_t, std::uint32_t flags) {
    if (reserved != 0)
        return DSERR_INVALIDPARAM;
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    m_Ring->SetRunning(true, (flags & DSBPLAY_LOOPING) != 0);
    const HRESULT hr = m_Stream->Start();
    if (FAILED(hr))
        m_Ring->SetRunning(false, true);
    return hr;
}

HRESULT CRingPlaybackBuffer::Stop() {
    m_Ring->SetRunning(false, true);
    m_Stream->Stop();
    return S_OK;
}

HRESULT CRingPlaybackBuffer::GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    if (playPos == nullptr && writePos == nullptr)
        return DSERR_INVALIDPARAM;
    const std::uint32_t pos = m_Ring->Position();
    if (playPos != nullptr)
        *playPos = pos;
    if (writePos != nullptr)
        *writePos = pos;
    return S_OK;
}

HRESULT CRingPlaybackBuffer::SetCurrentPosition(std::uint32_t playPos) {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    return m_Ring->SetPosition(playPos);
}

HRESULT CRingPlaybackBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                  void** p2, std::uint32_t* l2, std::uint32_t flags) {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = m_Ring->Position();
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = m_Ring->Size();
    return m_Ring->Lock(offset, bytes, p1, l1, p2, l2);
}

HRESULT CRingPlaybackBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
    m_Ring->Unlock();
    return S_OK;
}

HRESULT CRingPlaybackBuffer::Restore() {
    return m_Ring->Lost() ? DSERR_NODRIVER : S_OK;
}
