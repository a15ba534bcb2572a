#pragma once
// The ring of a PulseAudio or PortAudio buffer together with the backend stream that feeds or
// drains it, and what keeps a broken stream from hanging the device that uses it:
// - a stream that stops delivering live data while its ring runs counts as lost (its ring is
//   marked lost) once stallLimitMs pass without a live callback: either no callback at all, or
//   callbacks that all report broken data (see CallbackData). Before the first callback after
//   Start, a longer start-up grace applies: a fresh server may take seconds to deliver its first
//   data;
// - the stream is started, stopped and destroyed on a helper thread that the caller waits for
//   only a bounded time: a backend whose server dies while it starts or runs may never return
//   from its start or stop call, and neither Start, Stop nor Close of the device may wait for it.
//   One call at a time reaches the stream, and it is destroyed only after the last one returned.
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
    // How long a start may take: longer than a stop, since a backend's start waits for its server
    // (PulseAudio's own wait gives up after 3 s and answers by itself) or for its stream thread.
    static constexpr std::uint32_t kStreamStartLimitMs = 4000;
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
    // UI thread, no lock: runs the ring and starts the stream, waiting at most
    // kStreamStartLimitMs; DSERR_NODRIVER once lost, and when the start does not return in time
    // (the ring is then marked lost, with a trace line); the stream's failure stops the ring
    // again.
    HRESULT Start(bool looping);
    // UI thread, no lock: stops the ring, then the stream within the bound. A lost stream is not
    // asked: it goes with the buffer.
    void Stop();
    // Client thread; takes the watch's own short lock (never the audio thread's business).
    // DSERR_NODRIVER when the ring is lost or the stream has gone without a live callback past
    // its limit (the ring is then marked lost, once, with a trace line); S_OK otherwise.
    HRESULT Check();

    // Any thread: the stall limit for a ring of ringBytes in format: a few ring lengths, and at
    // least two seconds, so that a starved machine is not taken for a dead stream, nor a short
    // overflow under load (a few broken callbacks between live ones) for a broken one.
    static std::uint32_t StallLimitFor(const WAVEFORMATEX& format, std::uint32_t ringBytes);

private:
    struct Parts;
    bool Stalled();
    void RestartWatch();
    HRESULT StartStream();

    std::shared_ptr<Parts> m_Parts; // shared with the helper thread while it starts, stops or closes
    CSoundRing* m_Ring;
    ISoundStream* m_Stream;
    const std::uint32_t m_StallLimitMs;

    std::mutex m_WatchLock;
    std::uint32_t m_SeenCallbacks = 0;
    std::uint32_t m_SeenLive = 0;
    std::uint32_t m_CallbacksSince = 0; // the callback count at m_Since
    bool m_CalledBack = false;
    std::chrono::steady_clock::time_point m_Since; // the last live callback, or the start
};
