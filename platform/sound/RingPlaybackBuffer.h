#pragma once
// A streaming playback buffer of the PulseAudio and PortAudio backends: a CSoundRing drained by a
// backend stream. Once the device is lost (its server went away, or its stream stopped calling
// back), positions, Lock, Play and Restore fail with DSERR_NODRIVER while Stop, Unlock and
// destruction still return within a bounded time.
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundService.h"
#include "platform/sound/SoundStream.h"
#include "platform/sound/StreamedRing.h"

#include <functional>
#include <memory>

// Lock flags of a playback ring: from the write position (the offset is ignored), and the whole
// ring (the byte count is ignored).
inline constexpr std::uint32_t DSBLOCK_FROMWRITECURSOR = 0x1;
inline constexpr std::uint32_t DSBLOCK_ENTIREBUFFER = 0x2;

class CRingPlaybackBuffer final : public ISoundBuffer, private ISoundNotify {
public:
    // Opens the backend's stream on a ring made for it (UI thread): S_OK or its failure.
    using StreamOpener =
        std::function<HRESULT(const WAVEFORMATEX& format, CSoundRing& ring, std::unique_ptr<ISoundStream>& stream)>;

    // The backends' streaming CreateSoundBuffer (desc already checked): makes the ring, opens the
    // stream with open, and watches it for stalls. UI thread.
    static HRESULT Create(const DSBUFFERDESC& desc, const StreamOpener& open, std::unique_ptr<ISoundBuffer>& buffer);

    // The stream drains ring; both are owned from here on. stallLimitMs: see CStreamedRing (0:
    // no stall watch). UI thread.
    CRingPlaybackBuffer(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream,
                        std::uint32_t stallLimitMs = 0);
    ~CRingPlaybackBuffer() override; // UI thread: the stream goes first, then the ring (bounded)

    // UI thread, no lock.
    HRESULT QueryNotify(ISoundNotify** notify) override;
    // A streaming ring keeps the format it was made with: DSERR_INVALIDCALL.
    HRESULT SetFormat(const WAVEFORMATEX& format) override;
    // UI thread, no lock; Play waits briefly for the backend. Without DSBPLAY_LOOPING playback
    // stops by itself at the end of the ring.
    HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) override;
    HRESULT Stop() override;
    // Worker thread (any thread), no lock, never waits. Play and write positions are equal: the
    // bytes from the play position on have not been handed to the backend yet. Also where a
    // stalled stream is found lost.
    HRESULT GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) override;
    HRESULT SetCurrentPosition(std::uint32_t playPos) override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                 std::uint32_t* l2, std::uint32_t flags) override;
    HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) override;
    // The ring's memory is never lost: S_OK, or DSERR_NODRIVER once the device is gone.
    HRESULT Restore() override;

private:
    // UI thread, no lock; DSERR_INVALIDCALL while playing.
    HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) override;

    CStreamedRing m_Stream;
};
