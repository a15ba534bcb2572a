#include "platform/sound/RingCaptureBuffer.h"

CRingCaptureBuffer::CRingCaptureBuffer(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream)
    : m_Ring(std::move(ring)), m_Stream(std::move(stream)) {}

CRingCaptureBuffer::~CRingCaptureBuffer() {
    m_Ring->SetRunning(false, true);
    m_Stream.reset();
}

HRESULT CRingCaptureBuffer::QueryNotify(ISoundNotify** notify) {
    if (notify == nullptr)
        return DSERR_INVALIDPARAM;
    *notify = this;
    return S_OK;
}

HRESULT CRingCaptureBuffer::SetNotificationPositions(std::uint32_t count,
                                                     const DSBPOSITIONNOTIFY* positions) {
    return m_Ring->SetNotificationPositions(count, positions);
}

HRESULT CRingCaptureBuffer::Start(std::uint32_t flags) {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    if (m_Ring->Running())
        return S_OK;
    m_Ring->SetRunning(true, (flags & DSCBSTART_LOOPING) != 0);
    const HRESULT hr = m_Stream->Start();
    if (FAILED(hr))
        m_Ring->SetRunning(false, true);
    return hr;
}

HRESULT CRingCaptureBuffer::Stop() {
    m_Ring->SetRunning(false, true);
    m_Stream->Stop();
    return S_OK;
}

HRESULT CRingCaptureBuffer::GetCurrentPosition(std::uint32_t* capturePos, std::uint32_t* readPos) {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    if (capturePos == nullptr && readPos == nullptr)
        return DSERR_INVALIDPARAM;
    const std::uint32_t pos = m_Ring->Position();
    if (capturePos != nullptr)
        *capturePos = pos;
    if (readPos != nullptr)
        *readPos = pos;
    return S_OK;
}

HRESULT CRingCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                 void** p2, std::uint32_t* l2, std::uint32_t flags) {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    if (flags & DSCBLOCK_ENTIREBUFFER)
        bytes = m_Ring->Size();
    return m_Ring->Lock(offset, bytes, p1, l1, p2, l2);
}

HRESULT CRingCaptureBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
    m_Ring->Unlock();
    return S_OK;
}
