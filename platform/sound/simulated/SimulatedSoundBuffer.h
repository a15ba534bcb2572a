#pragma once
// A simulated playback buffer: the device's primary buffer (format and Play only) or a looping
// streaming ring. What is heard, and when, is decided by whoever calls Consume: a test standing
// in for the sound card's audio thread, or the real-time pacer.
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundService.h"
#include "platform/sound/simulated/SimulatedPacer.h"
#include "platform/sound/simulated/SimulatedState.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CSimulatedSoundBuffer final : public ISoundBuffer, private ISoundNotify {
public:
    // level: the cooperative level of the playback object that made the buffer.
    CSimulatedSoundBuffer(std::shared_ptr<SimulatedState> state,
                          std::shared_ptr<std::atomic<std::uint32_t>> level, const DSBUFFERDESC& desc);
    ~CSimulatedSoundBuffer() override; // stops the stream and the pacer

    HRESULT QueryNotify(ISoundNotify** notify) override;
    HRESULT SetFormat(const WAVEFORMATEX& format) override;
    HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) override;
    HRESULT Stop() override;
    // Both positions are the next byte to be heard.
    HRESULT GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) override;
    HRESULT SetCurrentPosition(std::uint32_t playPos) override;
    // DSERR_BUFFERLOST while the buffer is lost.
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                 std::uint32_t* l2, std::uint32_t flags) override;
    HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) override;
    HRESULT Restore() override;

    // The audio side, one consumer at a time; no lock, no allocation, no logging. While the
    // buffer plays: copies up to count bytes from the play position into out (null: discards
    // them), advances the position (release) and signals the event of every notification
    // position passed. A buffer played without looping stops at its end. Returns the bytes heard.
    std::uint32_t Consume(std::uint32_t count, void* out);

    // Test controls. Any thread.
    void SetLost(bool lost) { m_Lost.store(lost); }
    bool Lost() const { return m_Lost.load(); }
    std::uint64_t Consumed() const { return m_Consumed.load(std::memory_order_acquire); }
    bool Playing() const;
    bool Looping() const { return m_Looping.load(); }
    bool IsPrimary() const { return !m_Ring; }
    std::uint32_t Flags() const { return m_Flags; }
    std::uint32_t Size() const { return m_Ring ? m_Ring->Size() : 0; }
    WAVEFORMATEX Format() const; // takes the state's lock
    // Regions locked and not yet unlocked.
    int OutstandingLocks() const { return m_OutstandingLocks.load(); }

private:
    // UI thread, before Play.
    HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) override;
    void StartPacer();

    std::shared_ptr<SimulatedState> m_State;
    std::shared_ptr<std::atomic<std::uint32_t>> m_Level;
    const std::uint32_t m_Flags;
    std::atomic<bool> m_PrimaryPlaying{false};
    std::atomic<bool> m_Looping{false};
    std::atomic<bool> m_Lost{false};
    WAVEFORMATEX m_Format{};            // guarded by the state's lock (the primary buffer's may change)
    std::unique_ptr<CSoundRing> m_Ring; // none for the primary buffer
    std::atomic<std::uint64_t> m_Consumed{0};
    std::atomic<int> m_OutstandingLocks{0};
    std::unique_ptr<std::uint8_t[]> m_Scratch;
    CSimulatedPacer m_Pacer;
};
