/*
 * Adapts the playback interface to a CSoundRing that a backend stream drains. Create builds the
 * ring, opens the stream on it and gives both to a CStreamedRing. A client locks a region, writes
 * samples and unlocks, while the audio thread copies bytes out from the play position. The ring
 * uses the default overrun mode, so nothing keeps the play position from running past what the
 * client has written.
 */
#include "platform/sound/RingPlaybackBuffer.h"

#include "platform/sound/SoundFormatCheck.h"

HRESULT CRingPlaybackBuffer::Create(const DSBUFFERDESC& desc, const StreamOpener& open,
                                    std::unique_ptr<ISoundBuffer>& buffer) {
    // The format is used unchecked, so desc must have passed CheckPlaybackDesc as a streaming
    // ring. A primary buffer description passes that check with a null format and must not come
    // here.
    const WAVEFORMATEX& format = *desc.lpwfxFormat;
    auto ring = std::make_unique<CSoundRing>(desc.dwBufferBytes, SilenceByte(format));
    std::unique_ptr<ISoundStream> stream;
    const HRESULT hr = open(format, *ring, stream);
    if (FAILED(hr))
        return hr;
    buffer = std::make_unique<CRingPlaybackBuffer>(std::move(ring), std::move(stream),
                                                   CStreamedRing::StallLimitFor(format, desc.dwBufferBytes));
    return S_OK;
}

CRingPlaybackBuffer::CRingPlaybackBuffer(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream,
                                         std::uint32_t stallLimitMs)
    : m_Stream(std::move(ring), std::move(stream), stallLimitMs) {}

CRingPlaybackBuffer::~CRingPlaybackBuffer() = default;

HRESULT CRingPlaybackBuffer::QueryNotify(ISoundNotify** notify) {
    if (notify == nullptr)
        return DSERR_INVALIDPARAM;
    *notify = this;
    return S_OK;
}

HRESULT CRingPlaybackBuffer::SetNotificationPositions(std::uint32_t count,
                                                      const DSBPOSITIONNOTIFY* positions) {
    return m_Stream.Ring().SetNotificationPositions(count, positions);
}

HRESULT CRingPlaybackBuffer::SetFormat(const WAVEFORMATEX&) {
    return DSERR_INVALIDCALL;
}

// Unlike the capture buffer's Start, this has no early return for a ring that is already running,
// so a repeated Play reaches the stream again and can change the looping mode.
HRESULT CRingPlaybackBuffer::Play(std::uint32_t reserved, std::uint32_t, std::uint32_t flags) {
    if (reserved != 0)
        return DSERR_INVALIDPARAM;
    return m_Stream.Start((flags & DSBPLAY_LOOPING) != 0);
}

HRESULT CRingPlaybackBuffer::Stop() {
    m_Stream.Stop();
    return S_OK;
}

HRESULT CRingPlaybackBuffer::GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) {
    if (const HRESULT hr = m_Stream.Check(); FAILED(hr))
        return hr;
    if (playPos == nullptr && writePos == nullptr)
        return DSERR_INVALIDPARAM;
    const std::uint32_t pos = m_Stream.Ring().Position();
    if (playPos != nullptr)
        *playPos = pos;
    if (writePos != nullptr)
        *writePos = pos;
    return S_OK;
}

HRESULT CRingPlaybackBuffer::SetCurrentPosition(std::uint32_t playPos) {
    if (m_Stream.Ring().Lost())
        return DSERR_NODRIVER;
    // The move is only a request until the audio thread's next callback, but Position reports the
    // new offset at once.
    return m_Stream.Ring().SetPosition(playPos);
}

HRESULT CRingPlaybackBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                  void** p2, std::uint32_t* l2, std::uint32_t flags) {
    if (m_Stream.Ring().Lost())
        return DSERR_NODRIVER;
    // The position is read once, so the region stays fixed even if playback moves on. Combined
    // with the next flag it covers the whole ring, starting at the play position.
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = m_Stream.Ring().Position();
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = m_Stream.Ring().Size();
    return m_Stream.Ring().Lock(offset, bytes, p1, l1, p2, l2);
}

// The ring needs no pointers or lengths back. Its Unlock publishes the client's writes to the
// audio thread.
HRESULT CRingPlaybackBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
    m_Stream.Ring().Unlock();
    return S_OK;
}

HRESULT CRingPlaybackBuffer::Restore() {
    return m_Stream.Ring().Lost() ? DSERR_NODRIVER : S_OK;
}
