#pragma once
// A capture buffer of the PulseAudio and PortAudio backends: a CSoundRing filled by a backend
// stream. Once the device is lost (its server went away, or its stream stopped calling back),
// positions, Lock and Start fail with DSERR_NODRIVER while Stop, Unlock and destruction still
// return within a bounded time.
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundService.h"
#include "platform/sound/SoundStream.h"
#include "platform/sound/StreamedRing.h"

#include <functional>
#include <memory>

// Lock flag of a capture ring: the whole ring from the offset (the byte count is ignored).
inline constexpr std::uint32_t DSCBLOCK_ENTIREBUFFER = 0x1;

class CRingCaptureBuffer final : public ISoundCaptureBuffer, private ISoundNotify {
public:
    // Opens the backend's stream on a ring made for it (UI thread): S_OK or its failure.
    using StreamOpener =
        std::function<HRESULT(const WAVEFORMATEX& format, CSoundRing& ring, std::unique_ptr<ISoundStream>& stream)>;

    // The backends' CreateCaptureBuffer: checks desc, makes a ring that never lets the stream
    // overwrite unread bytes, opens the stream with open, and watches it for stalls. UI thread.
    static HRESULT Create(const DSCBUFFERDESC& desc, const StreamOpener& open,
                          std::unique_ptr<ISoundCaptureBuffer>& buffer);

    // The stream feeds ring; both are owned from here on. stallLimitMs: see CStreamedRing (0:
    // no stall watch). UI thread.
    CRingCaptureBuffer(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream,
                       std::uint32_t stallLimitMs = 0);
    ~CRingCaptureBuffer() override; // UI thread: the stream goes first, then the ring (bounded)

    // UI thread, no lock.
    HRESULT QueryNotify(ISoundNotify** notify) override;
    // UI thread, no lock; Start waits briefly for the backend. Without DSCBSTART_LOOPING the
    // capture stops by itself after one pass through the ring.
    HRESULT Start(std::uint32_t flags) override;
    HRESULT Stop() override;
    // Capture thread (any thread), no lock, never waits. Capture and read positions are equal:
    // the ring only ever holds complete frames. Also where a stalled stream is found lost and
    // where each new overrun of the ring is traced.
    HRESULT GetCurrentPosition(std::uint32_t* capturePos, std::uint32_t* readPos) override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                 std::uint32_t* l2, std::uint32_t flags) override;
    // Capture thread: the locked bytes count as read; the stream may write there again.
    HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) override;

    // Any thread: the ring's overrun count (see CSoundRing).
    std::uint32_t Overruns() const { return m_Stream.Ring().Overruns(); }

private:
    // UI thread, no lock; DSERR_INVALIDCALL while capturing.
    HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) override;

    CStreamedRing m_Stream;
};
