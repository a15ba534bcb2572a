#pragma once
// A simulated looping capture ring. What is captured, and when, is decided by whoever calls
// Produce: a test standing in for the sound card's audio thread, or the real-time pacer.
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundService.h"
#include "platform/sound/simulated/SimulatedPacer.h"
#include "platform/sound/simulated/SimulatedSignal.h"
#include "platform/sound/simulated/SimulatedState.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CSimulatedCaptureBuffer final : public ISoundCaptureBuffer, private ISoundNotify {
public:
    CSimulatedCaptureBuffer(std::shared_ptr<SimulatedState> state, const WAVEFORMATEX& format,
                            std::uint32_t size);
    ~CSimulatedCaptureBuffer() override; // stops the stream and the pacer

    HRESULT QueryNotify(ISoundNotify** notify) override;
    HRESULT Start(std::uint32_t flags) override;
    HRESULT Stop() override;
    // Both positions are the end of the data produced so far (going round the ring).
    HRESULT GetCurrentPosition(std::uint32_t* capturePos, std::uint32_t* readPos) override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                 std::uint32_t* l2, std::uint32_t flags) override;
    HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) override;

    // The audio side, one producer at a time; no lock, no allocation, no logging. While the
    // stream runs: copies count bytes into the ring at the capture position (more than the ring
    // holds overwrites it, as a late reader would find), advances the position (release), and
    // signals the event of every notification position passed. Returns the bytes taken: 0 while
    // the stream stands still; a stream started without looping stops at the end of the ring.
    std::uint32_t Produce(const void* bytes, std::uint32_t count);

    // Any thread.
    std::uint64_t Produced() const { return m_Written.load(std::memory_order_acquire); }
    bool Capturing() const { return m_Ring.Running(); }
    std::uint32_t StartFlags() const { return m_StartFlags.load(); }
    // The ring's overruns (only a KeepUnread ring has any): episodes and bytes dropped.
    std::uint32_t Overruns() const { return m_Ring.Overruns(); }
    std::uint64_t OverrunBytes() const { return m_Ring.OverrunBytes(); }
    std::uint32_t Size() const { return m_Ring.Size(); }
    const WAVEFORMATEX& Format() const { return m_Format; }
    // Regions locked and not yet unlocked.
    int OutstandingLocks() const { return m_OutstandingLocks.load(); }

private:
    // UI thread, before Start.
    HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) override;
    void StartPacer();

    std::shared_ptr<SimulatedState> m_State;
    const WAVEFORMATEX m_Format;
    CSoundRing m_Ring;
    std::atomic<bool> m_Looping{true};
    std::atomic<std::uint64_t> m_Written{0};
    std::atomic<int> m_OutstandingLocks{0};
    std::atomic<std::uint32_t> m_StartFlags{0};
    std::unique_ptr<CSimulatedSignal> m_Signal;
    std::unique_ptr<std::uint8_t[]> m_Scratch;
    CSimulatedPacer m_Pacer;
};
