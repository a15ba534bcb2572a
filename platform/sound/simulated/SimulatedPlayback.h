#pragma once
// The playback object of one simulated device.
#include "platform/sound/SoundService.h"
#include "platform/sound/simulated/SimulatedState.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CSimulatedPlayback final : public ISoundPlayback {
public:
    CSimulatedPlayback(std::shared_ptr<SimulatedState> state, SoundDeviceId id)
        : m_State(std::move(state)), m_Id(std::move(id)) {}

    // UI thread. The primary buffer's format can be set only at DSSCL_PRIORITY or above.
    HRESULT SetCooperativeLevel(CWnd* owner, std::uint32_t level) override;
    // UI thread. DSBCAPS_PRIMARYBUFFER: the primary buffer (no size, no format); otherwise a
    // streaming ring of exactly the size and format asked for.
    HRESULT CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<ISoundBuffer>& buffer) override;

    const SoundDeviceId& Id() const { return m_Id; }
    std::uint32_t Level() const { return m_Level->load(); }

private:
    std::shared_ptr<SimulatedState> m_State;
    SoundDeviceId m_Id;
    std::shared_ptr<std::atomic<std::uint32_t>> m_Level = std::make_shared<std::atomic<std::uint32_t>>(0);
};
