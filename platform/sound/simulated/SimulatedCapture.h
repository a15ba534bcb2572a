#pragma once
// The capture object of one simulated device.
#include "platform/sound/SoundService.h"
#include "platform/sound/simulated/SimulatedState.h"

#include <memory>

class CSimulatedCapture final : public ISoundCapture {
public:
    CSimulatedCapture(std::shared_ptr<SimulatedState> state, SoundDeviceId id)
        : m_State(std::move(state)), m_Id(std::move(id)) {}

    // UI thread. A ring of exactly the size and format asked for.
    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                std::unique_ptr<ISoundCaptureBuffer>& buffer) override;

    const SoundDeviceId& Id() const { return m_Id; }

private:
    std::shared_ptr<SimulatedState> m_State;
    SoundDeviceId m_Id;
};
