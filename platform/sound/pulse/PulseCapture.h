#pragma once
// The capture object of one PulseAudio source (or of the server's default source).
#include "platform/sound/SoundService.h"
#include "platform/sound/pulse/PulseContext.h"

#include <memory>
#include <string>

class CPulseCapture final : public ISoundCapture {
public:
    // source: the source's name; empty follows the server's default. UI thread.
    CPulseCapture(std::shared_ptr<CPulseContext> context, std::string source);
    // UI thread; takes the loop lock and waits a bounded time for the server.
    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC& desc,
                                std::unique_ptr<ISoundCaptureBuffer>& buffer) override;

private:
    std::shared_ptr<CPulseContext> m_Context;
    const std::string m_Source;
};
