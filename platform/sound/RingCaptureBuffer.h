#pragma once
// A capture buffer of the PulseAudio and PortAudio backends: a CSoundRing filled by a backend
// stream. Once the device is lost, positions, Lock and Start fail with DSERR_NODRIVER while
// Stop, Unlock and destruction still work at once.
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundService.h"
#include "platform/sound/SoundStream.h"

#include <memory>

// Lock flag of a capture ring: the whole ring from the offset (the byte count is ignored).
inline constexpr std::uint32_t DSCBLOCK_ENTIREBUFFER = 0x1;

class CRingCaptureBuffer final : public ISoundCaptureBuffer, private ISoundNotify {
public:
    // The stream feeds ring; both are owned from here on. UI thread.
    CRingCaptureBuffer(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream);
    ~CRingCaptureBuffer() override; // UI thread: the stream goes first, then the ring

    // UI thread, no lock.
    HRESULT QueryNotify(ISoundNotify** notify) override;
    // UI thread, no lock; Start waits briefly for the backend. Without DSCBSTART_LOOPING the
    // capture stops by itself after one pass through the ring.
    HRESULT Start(std::uint32_t flags) override;
    HRESULT Stop() override;
    // Capture thread (any thread), no lock, never waits. Capture and read positions are equal:
    // the ring only ever holds complete frames.
    HRESULT GetCurrentPosition(std::uint32_t* capturePos, std::uint32_t* readPos) override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                 std::uint32_t* l2, std::uint32_t flags) override;
    HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) override;

private:
    // UI thread, no lock; DSERR_INVALIDCALL while capturing.
    HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) override;

    std::unique_ptr<CSoundRing> m_Ring;
    std::unique_ptr<ISoundStream> m_Stream; // after the ring: destroyed first
};
