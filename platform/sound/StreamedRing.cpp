#include "platform/sound/StreamedRing.h"

#include "platform/Trace.h"
#include "platform/sound/BoundedCall.h"

#include <algorithm>

namespace {
constexpr const char* kSource = "soundstream";
// The stall limit, which is also how long a stream may go on calling back with nothing but broken
// data (every callback after lost data, or empty) before it counts as lost. A live stream under
// load loses data now and then, and the callbacks after a loss report it, but live ones follow
// within a period or two, while a stream whose server is gone delivers nothing live at all.
// Two seconds and four ring lengths are far beyond any hiccup of a starved machine.
constexpr std::uint32_t kMinStallLimitMs = 2000;
constexpr std::uint32_t kStallRings = 4;
} // namespace

struct CStreamedRing::Parts {
    std::unique_ptr<CSoundRing> ring;
    std::unique_ptr<ISoundStream> stream; // after the ring: destroyed first
};

CStreamedRing::CStreamedRing(std::unique_ptr<CSoundRing> ring, std::unique_ptr<ISoundStream> stream,
                             std::uint32_t stallLimitMs)
    : m_Parts(std::make_shared<Parts>(Parts{std::move(ring), std::move(stream)})),
      m_Ring(m_Parts->ring.get()), m_Stream(m_Parts->stream.get()), m_StallLimitMs(stallLimitMs) {}

CStreamedRing::~CStreamedRing() {
    m_Ring->SetRunning(false, true);
    // The events belong to the device, which goes after this: a stream left to its thread below
    // (or a state callback that comes late) must not signal them any more.
    m_Ring->ForgetNotifications();
    // If the backend never lets go of its stream, the helper keeps the stream and the ring (the
    // stream's callbacks may still touch the ring) and the backend library they hold: that
    // memory and one blocked thread are what a dead stream costs, instead of the whole program.
    if (!RunBounded([parts = std::move(m_Parts)]() mutable { parts.reset(); }, kStreamCallLimitMs)) {
        QTRACE(kSource, "Sound stream: the backend did not close it within %u ms; left to a thread of its own\n",
               kStreamCallLimitMs);
    }
}

HRESULT CStreamedRing::Start(bool looping) {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    RestartWatch();
    m_Ring->SetRunning(true, looping);
    const HRESULT hr = StartStream();
    if (FAILED(hr))
        m_Ring->SetRunning(false, true);
    return hr;
}

void CStreamedRing::RestartWatch() {
    std::lock_guard<std::mutex> guard(m_WatchLock);
    m_CalledBack = false;
    m_SeenCallbacks = m_Ring->Callbacks();
    m_CallbacksSince = m_SeenCallbacks;
    m_SeenLive = m_Ring->LiveCallbacks();
    m_Since = std::chrono::steady_clock::now();
}

// A start that does not return in time keeps the stream (and the ring its callbacks may touch)
// on its thread; the stream is destroyed there if that thread holds the last share, so no other
// call ever reaches a stream whose start is still under way (Stop skips a lost stream).
HRESULT CStreamedRing::StartStream() {
    auto result = std::make_shared<HRESULT>(DSERR_GENERIC);
    if (RunBounded([parts = m_Parts, result] { *result = parts->stream->Start(); }, kStreamStartLimitMs))
        return *result;
    QTRACE(kSource, "Sound stream: the backend did not start it within %u ms; the stream counts as lost\n",
           kStreamStartLimitMs);
    m_Ring->MarkLost();
    return DSERR_NODRIVER;
}

void CStreamedRing::Stop() {
    m_Ring->SetRunning(false, true);
    if (m_Ring->Lost())
        return;
    if (!RunBounded([parts = m_Parts] { parts->stream->Stop(); }, kStreamCallLimitMs)) {
        QTRACE(kSource, "Sound stream: the backend did not stop it within %u ms; the stream counts as lost\n",
               kStreamCallLimitMs);
        m_Ring->MarkLost();
    }
}

HRESULT CStreamedRing::Check() {
    if (m_Ring->Lost())
        return DSERR_NODRIVER;
    if (Stalled()) {
        m_Ring->MarkLost();
        return DSERR_NODRIVER;
    }
    return S_OK;
}

bool CStreamedRing::Stalled() {
    if (m_StallLimitMs == 0)
        return false;
    std::lock_guard<std::mutex> guard(m_WatchLock);
    const auto now = std::chrono::steady_clock::now();
    const std::uint32_t callbacks = m_Ring->Callbacks();
    const std::uint32_t live = m_Ring->LiveCallbacks();
    m_CalledBack = m_CalledBack || callbacks != m_SeenCallbacks;
    m_SeenCallbacks = callbacks;
    if (!m_Ring->Running() || live != m_SeenLive) {
        m_SeenLive = live;
        m_CallbacksSince = callbacks;
        m_Since = now;
        return false;
    }
    const std::uint32_t limit = m_CalledBack ? m_StallLimitMs : std::max(m_StallLimitMs, kStartGraceMs);
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_Since).count();
    if (silent < limit)
        return false;
    if (callbacks == m_CallbacksSince) {
        QTRACE(kSource, "Sound stream: no callback for %lld ms while running; the device counts as lost\n",
               static_cast<long long>(silent));
    } else {
        QTRACE(kSource,
               "Sound stream: %u callbacks in %lld ms while running, none with live data; the device counts "
               "as lost\n",
               callbacks - m_CallbacksSince, static_cast<long long>(silent));
    }
    return true;
}

std::uint32_t CStreamedRing::StallLimitFor(const WAVEFORMATEX& format, std::uint32_t ringBytes) {
    if (format.nAvgBytesPerSec == 0)
        return kMinStallLimitMs;
    const std::uint64_t ringMs = std::uint64_t{ringBytes} * 1000 / format.nAvgBytesPerSec;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(kMinStallLimitMs, kStallRings * ringMs));
}
