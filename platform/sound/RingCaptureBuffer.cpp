/*
 * Adapts the capture interface to a CSoundRing that a backend stream fills. Create checks the
 * description, builds the ring, opens the stream on it and hands both to a CStreamedRing, through
 * which later calls reach the ring. A client starts capture, reads the position, locks the bytes
 * before it, copies them and unlocks, and that unlock is what gives the producer room again.
 */
#include "platform/sound/RingCaptureBuffer.h"

#include "platform/sound/SoundFormatCheck.h"

HRESULT CRingCaptureBuffer::Create(const DSCBUFFERDESC& desc, const StreamOpener& open,
                                   std::unique_ptr<ISoundCaptureBuffer>& buffer) {
    HRESULT hr = CheckCaptureDesc(desc);
    if (FAILED(hr))
        return hr;
    // CheckCaptureDesc has refused a null format and a zero block alignment, so both can be used
    // from here on.
    const WAVEFORMATEX& format = *desc.lpwfxFormat;
    auto ring = std::make_unique<CSoundRing>(desc.dwBufferBytes, SilenceByte(format), RingOverrun::KeepUnread,
                                             format.nBlockAlign);
    std::unique_ptr<ISoundStream> stream;
    // The stream works on the ring by reference. Moving the unique_ptr below leaves the ring at
    // the same address.
    hr = open(format, *ring, stream);
    if (FAILED(hr))
        return hr;
    buffer = std::make_unique<CRingCaptureBuffer>(std::move(ring), std::move(stream),
                                                  CStreamedRing::StallLimitFor(format, desc.dwBufferBytes));
    return S_OK;
}

CRingCaptureBuffer::CRingCaptureBuffer(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream,
                                       std::uint32_t stallLimitMs)
    : m_Stream(std::move(ring), std::move(stream), stallLimitMs) {}

CRingCaptureBuffer::~CRingCaptureBuffer() = default;

HRESULT CRingCaptureBuffer::QueryNotify(ISoundNotify** notify) {
    if (notify == nullptr)
        return DSERR_INVALIDPARAM;
    *notify = this;
    return S_OK;
}

HRESULT CRingCaptureBuffer::SetNotificationPositions(std::uint32_t count,
                                                     const DSBPOSITIONNOTIFY* positions) {
    return m_Stream.Ring().SetNotificationPositions(count, positions);
}

HRESULT CRingCaptureBuffer::Start(std::uint32_t flags) {
    // Starting a healthy running capture changes nothing, not even its looping mode. A lost ring
    // goes on to the stream's Start.
    if (m_Stream.Ring().Running() && !m_Stream.Ring().Lost())
        return S_OK;
    return m_Stream.Start((flags & DSCBSTART_LOOPING) != 0);
}

HRESULT CRingCaptureBuffer::Stop() {
    m_Stream.Stop();
    return S_OK;
}

HRESULT CRingCaptureBuffer::GetCurrentPosition(std::uint32_t* capturePos, std::uint32_t* readPos) {
    if (const HRESULT hr = m_Stream.Check(); FAILED(hr))
        return hr;
    if (capturePos == nullptr && readPos == nullptr)
        return DSERR_INVALIDPARAM;
    m_Stream.Ring().TraceOverruns();
    const std::uint32_t pos = m_Stream.Ring().Position();
    if (capturePos != nullptr)
        *capturePos = pos;
    if (readPos != nullptr)
        *readPos = pos;
    return S_OK;
}

HRESULT CRingCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                 void** p2, std::uint32_t* l2, std::uint32_t flags) {
    if (m_Stream.Ring().Lost())
        return DSERR_NODRIVER;
    // With a ring of 1000 bytes and offset 300, this yields 700 bytes up to the end and 300 from
    // the start.
    if (flags & DSCBLOCK_ENTIREBUFFER)
        bytes = m_Stream.Ring().Size();
    return m_Stream.Ring().Lock(offset, bytes, p1, l1, p2, l2);
}

// The arguments are ignored because the ring remembers the region of its last Lock.
HRESULT CRingCaptureBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
    m_Stream.Ring().Unlock();
    return S_OK;
}
