#pragma once
// The ring of a PulseAudio or PortAudio buffer together with the backend stream that feeds or
// drains it, and what keeps a broken stream from hanging the device that uses it:
// - a stream that stops calling back while its ring runs counts as lost (its ring is marked lost)
//   once stallLimitMs pass without a callback (before the first callback after Start, a longer
//   start-up grace applies: a fresh server may take seconds to deliver its first data);
// - the stream is stopped and destroyed on a helper thread that the caller waits for only a
//   bounded time: a backend whose stream thread spins after its server died never returns from
//   its stop call, and neither Stop nor Close of the device may wait for it.
#include "platform/Result.h"
#include "platform/WaveFormat.h"
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundStream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class CStreamedRing {
public:
    // How long a stop or close of the backend stream may take before it is left to itself.
    static constexpr std::uint32_t kStreamCallLimitMs = 2000;
    // No callback at all for this long after Start: lost as well.
    static constexpr std::uint32_t kStartGraceMs = 10000;

    // Owns both; the stream feeds or drains ring. stallLimitMs 0: never counts a stall as a
    // loss. UI thread.
    CStreamedRing(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream,
                  std::uint32_t stallLimitMs);
    // UI thread: the stream goes first, then the ring, both on a helper thread waited for at
    // most kStreamCallLimitMs. A stream that does not go in time is left to that thread.
    ~CStreamedRing();
    CStreamedRing(const CStreamedRing&) = delete;
    CStreamedRing& operator=(const CStreamedRing&) = delete;

    // Any thread, no lock.
    CSoundRing& Ring() const { return *m_Ring; }
    // UI thread, no lock: runs the ring and starts the stream (which waits a bounded time);
    // DSERR_NODRIVER once lost; the stream's failure stops the ring again.
    HRESULT Start(bool looping);
    // UI thread, no lock: stops the ring, then the stream within the bound. A lost stream is not
    // asked: it goes with the buffer.
    void Stop();
    // Client thread; takes the watch's own short lock (never the audio thread's business).
    // DSERR_NODRIVER when the ring is lost or the stream has stalled past its limit (the ring is
    // then marked lost, once, with a trace line); S_OK otherwise.
    HRESULT Check();

    // Any thread: the stall limit for a ring of ringBytes in format: a few ring lengths, and at
    // least two seconds, so that a starved machine is not taken for a dead stream.
    static std::uint32_t StallLimitFor(const WAVEFORMATEX& format, std::uint32_t ringBytes);

private:
    struct Parts;
    bool Stalled();

    std::shared_ptr<Parts> m_Parts; // shared with the helper thread while it stops or closes
    CSoundRing* m_Ring;
    ISoundStream* m_Stream;
    const std::uint32_t m_StallLimitMs;

    std::mutex m_WatchLock;
    std::uint32_t m_SeenCallbacks = 0;
    bool m_CalledBack = false;
    std::chrono::steady_clock::time_point m_Since;
};
