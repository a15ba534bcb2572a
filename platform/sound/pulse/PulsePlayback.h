#pragma once
// The playback object of one PulseAudio sink (or of the server's default sink).
#include "platform/sound/SoundService.h"
#include "platform/sound/pulse/PulseContext.h"

#include <memory>
#include <string>

class CPulsePlayback final : public ISoundPlayback {
public:
    // sink: the sink's name; empty follows the server's default. UI thread.
    CPulsePlayback(std::shared_ptr<CPulseContext> context, std::string sink);
    // The server shares its sinks between all clients: every level is granted. UI thread.
    HRESULT SetCooperativeLevel(CWnd* owner, std::uint32_t level) override;
    // UI thread; a streaming ring takes the loop lock and waits a bounded time for the server.
    HRESULT CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<ISoundBuffer>& buffer) override;

private:
    std::shared_ptr<CPulseContext> m_Context;
    const std::string m_Sink;
};
