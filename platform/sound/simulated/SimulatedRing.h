#pragma once
// The memory of a simulated buffer: a ring of exactly the requested size and format, its
// notification positions, and its regions locked as at most two pieces.
//
// The audio side (Write, Read, SignalPassed) takes no lock and allocates nothing. The positions
// are set only while the stream stands still and are published by the stream's start.
#include "platform/sound/SoundService.h"
#include "platform/sound/simulated/SimulatedState.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CSimulatedRing final : public ISoundNotify {
public:
    // running: the owning buffer's stream flag; positions cannot change while it is set.
    CSimulatedRing(std::shared_ptr<SimulatedState> state, const WAVEFORMATEX& format, std::uint32_t size,
                   const std::atomic<bool>& running);

    // UI thread, before the stream starts. At most 40 positions, each inside the ring.
    HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) override;

    // The region [offset, offset + bytes) as one or two pieces. Locks nothing but counts.
    HRESULT LockRegion(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                       std::uint32_t* l2);
    HRESULT UnlockRegion(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2);
    // Regions locked and not yet unlocked. Any thread.
    int OutstandingLocks() const { return m_OutstandingLocks.load(); }

    // Audio side: copies into or out of the ring from offset on, going round its end.
    void Write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count);
    void Read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count) const;
    // Audio side: signals the event of every position among the count bytes from offset on.
    void SignalPassed(std::uint32_t offset, std::uint64_t count) const;

    std::uint32_t Size() const { return m_Size; }
    const WAVEFORMATEX& Format() const { return m_Format; }
    std::uint8_t* Data() { return m_Data.get(); }

private:
    std::shared_ptr<SimulatedState> m_State;
    const WAVEFORMATEX m_Format;
    const std::uint32_t m_Size;
    const std::unique_ptr<std::uint8_t[]> m_Data;
    const std::atomic<bool>& m_Running;
    DSBPOSITIONNOTIFY m_Positions[40] = {};
    std::atomic<std::uint32_t> m_PositionCount{0};
    std::atomic<int> m_OutstandingLocks{0};
};
