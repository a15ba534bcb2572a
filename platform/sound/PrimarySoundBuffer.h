#pragma once
// The primary buffer of a PulseAudio or PortAudio playback device. Both services mix every
// stream themselves and keep their device running on their own, so the primary buffer has no
// stream: SetFormat checks and keeps the format, Play and Stop succeed and change nothing, and
// it has no memory to lock and no notifications.
#include "platform/sound/SoundService.h"

#include <functional>

class CPrimarySoundBuffer final : public ISoundBuffer {
public:
    // canPlay: the backend's answer for a format that passed CheckPcmFormat (S_OK or
    // DSERR_BADFORMAT). UI thread.
    explicit CPrimarySoundBuffer(std::function<HRESULT(const WAVEFORMATEX&)> canPlay);

    // UI thread, no lock.
    HRESULT QueryNotify(ISoundNotify** notify) override; // E_NOINTERFACE
    HRESULT SetFormat(const WAVEFORMATEX& format) override;
    HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) override;
    HRESULT Stop() override;
    // Any thread, no lock: always 0.
    HRESULT GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) override;
    // No memory of its own: DSERR_INVALIDCALL.
    HRESULT SetCurrentPosition(std::uint32_t playPos) override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                 std::uint32_t* l2, std::uint32_t flags) override;
    HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) override;
    HRESULT Restore() override; // S_OK

private:
    std::function<HRESULT(const WAVEFORMATEX&)> m_CanPlay;
};
