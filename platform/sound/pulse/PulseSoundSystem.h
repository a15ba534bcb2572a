#pragma once
// The native PulseAudio sound system: one capture device per source (monitors included, so what
// the computer plays can be decoded), one playback device per sink, each described by the
// device's own description, after the server's default.
#include "platform/sound/SoundService.h"
#include "platform/sound/pulse/PulseContext.h"

#include <memory>

class CPulseSoundSystem final : public ISoundSystem {
public:
    // context may be null (no server yet): each call then tries to connect.
    explicit CPulseSoundSystem(std::shared_ptr<CPulseContext> context);

    const char* Name() const override { return "pulse"; } // any thread
    // UI thread; each call reconnects when the server went away, takes the loop lock and waits a
    // bounded time. DSERR_NODRIVER without a server, or for an identifier the server does not know.
    HRESULT EnumerateCapture(const SoundEnumCallback& callback) override;
    HRESULT CreateCapture(const SoundDeviceId& id, std::unique_ptr<ISoundCapture>& capture) override;
    HRESULT EnumeratePlayback(const SoundEnumCallback& callback) override;
    HRESULT CreatePlayback(const SoundDeviceId& id, std::unique_ptr<ISoundPlayback>& playback) override;
    // UI thread; takes the loop lock. Follows the server's source events, and keeps following
    // them on the next connection once a lost server is back (the next enumeration reconnects).
    bool WatchCaptureDevices(SoundDevicesChanged onChange) override;

private:
    HRESULT EnsureContext();
    HRESULT Enumerate(bool sources, const char* defaultLabel, const SoundEnumCallback& callback);
    HRESULT CheckKnown(bool sources, const SoundDeviceId& id);

    std::shared_ptr<CPulseContext> m_Context;
    SoundDevicesChanged m_OnCaptureChanged;
};
