#pragma once
// A backend's stream behind a ring buffer: it feeds the ring (capture) or drains it (playback)
// on the backend's audio thread. The ring buffers of the PulseAudio and PortAudio backends own
// one and drive it; the ring's running flag, set by the buffer, decides whether the audio thread
// copies, so Start and Stop here only move the backend's own stream.
#include "platform/Result.h"

class ISoundStream {
public:
    // Disconnects the stream; no callback touches the ring after it returns. The owner's thread
    // (the UI thread, or a helper thread it waits for), one call at a time, for all three.
    virtual ~ISoundStream() = default;
    // Waits at most a short, bounded time for the backend (a backend that cannot promise it is
    // bounded by its owner, CStreamedRing). DSERR_NODRIVER when the device has gone away.
    virtual HRESULT Start() = 0;
    // Returns promptly even when the device has gone away.
    virtual HRESULT Stop() = 0;
};
