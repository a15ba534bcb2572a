#pragma once
// A backend's stream behind a ring buffer: it feeds the ring (capture) or drains it (playback)
// on the backend's audio thread. The ring buffers of the PulseAudio and PortAudio backends own
// one and drive it; the ring's running flag, set by the buffer, decides whether the audio thread
// copies, so Start and Stop here only move the backend's own stream.
#include "platform/Result.h"

class ISoundStream {
public:
    // Disconnects the stream; no callback touches the ring after it returns. UI thread.
    virtual ~ISoundStream() = default;
    // UI thread; waits at most a short, bounded time for the backend. DSERR_NODRIVER when the
    // device has gone away.
    virtual HRESULT Start() = 0;
    // UI thread; returns promptly even when the device has gone away.
    virtual HRESULT Stop() = 0;
};
