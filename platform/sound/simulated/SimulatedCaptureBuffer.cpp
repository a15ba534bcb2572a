/*
 * Feeds a capture ring from a producer and lets a reader take the bytes out by position and lock.
 * Start sets the ring running and, if the shared state asks for pacing, starts a thread whose step
 * generates a signal and passes it to Produce; otherwise Produce waits for an outside caller.
 * Produce copies into the ring and then publishes a running total, from which GetCurrentPosition
 * works out the offset. Each HRESULT method first calls m_State->Enter and returns its failure
 * before changing anything.
 */
#include "platform/sound/simulated/SimulatedCaptureBuffer.h"

#include "platform/sound/SoundFormatCheck.h"

#include <algorithm>

namespace {
// Size of m_Scratch and the upper bound of one pacer step, so Generate cannot write past the
// scratch memory.
constexpr std::uint32_t kPacerChunk = 4096;

// Called from the constructor's initializer list. The lock is released on return, so the
// constructor body can take the same mutex again; the overrun mode is fixed for the ring from then
// on.
RingOverrun OverrunOf(SimulatedState& state) {
    std::lock_guard<std::mutex> guard(state.m_Lock);
    return state.m_KeepUnread ? RingOverrun::KeepUnread : RingOverrun::Overwrite;
}
} // namespace

CSimulatedCaptureBuffer::CSimulatedCaptureBuffer(std::shared_ptr<SimulatedState> state,
                                                 const WAVEFORMATEX& format, std::uint32_t size)
    : m_State(std::move(state)), m_Format(format),
      m_Ring(size, SilenceByte(format), OverrunOf(*m_State), format.nBlockAlign) {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_State->m_ActiveCapture = this;
}

// The pacer's step uses this object, its signal and its scratch memory, so the thread is joined
// before any of them goes.
CSimulatedCaptureBuffer::~CSimulatedCaptureBuffer() {
    m_Ring.SetRunning(false, true);
    m_Pacer.Stop();
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    // A buffer created later may have registered itself in the meantime; its entry must stay.
    if (m_State->m_ActiveCapture == this) {
        m_State->m_ActiveCapture = nullptr;
    }
}

HRESULT CSimulatedCaptureBuffer::QueryNotify(ISoundNotify** notify) {
    if (const HRESULT hr = m_State->Enter("QueryNotify"); FAILED(hr)) {
        return hr;
    }
    // The pointer handed out is this object, not a new one, so it is valid only as long as the
    // buffer lives.
    if (notify == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *notify = this;
    return S_OK;
}

HRESULT CSimulatedCaptureBuffer::SetNotificationPositions(std::uint32_t count,
                                                          const DSBPOSITIONNOTIFY* positions) {
    if (const HRESULT hr = m_State->Enter("SetNotificationPositions"); FAILED(hr)) {
        return hr;
    }
    return m_Ring.SetNotificationPositions(count, positions);
}

HRESULT CSimulatedCaptureBuffer::Start(std::uint32_t flags) {
    if (const HRESULT hr = m_State->Enter("Start"); FAILED(hr)) {
        return hr;
    }
    m_StartFlags.store(flags);
    // Set before the ring runs, because Produce reads m_Looping as soon as it sees the ring
    // running.
    m_Looping.store((flags & DSCBSTART_LOOPING) != 0);
    m_Ring.SetRunning(true, m_Looping.load());
    StartPacer();
    return S_OK;
}

void CSimulatedCaptureBuffer::StartPacer() {
    std::string keys;
    {
        // The settings are copied out under the lock, which is released before the thread starts.
        std::lock_guard<std::mutex> guard(m_State->m_Lock);
        if (!m_State->m_Paced) {
            return;
        }
        keys = m_State->m_PacedKeys;
    }
    const WAVEFORMATEX& format = m_Format;
    if (m_Pacer.Running() || format.nBlockAlign == 0) {
        return;
    }
    // Rounded down to whole frames: with 6-byte frames 4096 becomes 4092. A frame larger than 4096
    // bytes gives 0, and the pacer then refuses to start.
    const std::uint32_t chunk = kPacerChunk - kPacerChunk % format.nBlockAlign;
    // Made once and kept over Stop and Start, so the key cycle goes on where it paused and later
    // changes to the keys have no effect. Allocating here keeps allocation out of the audio step.
    if (!m_Signal) {
        m_Signal = std::make_unique<CSimulatedSignal>(format, keys);
        m_Scratch = std::make_unique<std::uint8_t[]>(kPacerChunk);
    }
    m_Pacer.Start(format.nAvgBytesPerSec, format.nBlockAlign, chunk, [this](std::uint32_t bytes) {
        m_Signal->Generate(m_Scratch.get(), bytes);
        Produce(m_Scratch.get(), bytes);
    });
}

HRESULT CSimulatedCaptureBuffer::Stop() {
    if (const HRESULT hr = m_State->Enter("Stop"); FAILED(hr)) {
        return hr;
    }
    // The ring stops first, so a step still under way finds it standing still; joining the pacer
    // then ensures that no paced data arrives after the return.
    m_Ring.SetRunning(false, m_Looping.load());
    m_Pacer.Stop();
    return S_OK;
}

HRESULT CSimulatedCaptureBuffer::GetCurrentPosition(std::uint32_t* capturePos, std::uint32_t* readPos) {
    if (const HRESULT hr = m_State->Enter("GetCurrentPosition"); FAILED(hr)) {
        return hr;
    }
    // Either pointer may be null, but not both.
    if (capturePos == nullptr && readPos == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    m_Ring.TraceOverruns();
    // Acquire: the ring bytes before this position were written before it was published.
    const auto position =
        static_cast<std::uint32_t>(m_Written.load(std::memory_order_acquire) % m_Ring.Size());
    if (capturePos != nullptr) {
        *capturePos = position;
    }
    if (readPos != nullptr) {
        *readPos = position;
    }
    return S_OK;
}

// The flags are ignored: offset and bytes alone pick the region.
HRESULT CSimulatedCaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                      void** p2, std::uint32_t* l2, std::uint32_t) {
    if (const HRESULT hr = m_State->Enter("Lock"); FAILED(hr)) {
        return hr;
    }
    const HRESULT hr = m_Ring.Lock(offset, bytes, p1, l1, p2, l2);
    if (SUCCEEDED(hr)) {
        m_OutstandingLocks.fetch_add(1);
    }
    return hr;
}

// The arguments are not looked at. Callers pair each call with one successful Lock, which keeps
// the count equal to the open regions.
HRESULT CSimulatedCaptureBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
    if (const HRESULT hr = m_State->Enter("Unlock"); FAILED(hr)) {
        return hr;
    }
    m_Ring.Unlock();
    m_OutstandingLocks.fetch_sub(1);
    return S_OK;
}

// Audio side: no lock, no allocation, no logging.
std::uint32_t CSimulatedCaptureBuffer::Produce(const void* bytes, std::uint32_t count) {
    if (count == 0 || bytes == nullptr || !m_Ring.Running()) {
        return 0;
    }
    // Without looping, only the space up to the ring's end is filled: size 8000, position 6000 and
    // count 4096 take 2000 bytes.
    std::uint32_t taken = m_Looping.load() ? count : std::min(count, m_Ring.Size() - m_Ring.Position());
    taken = static_cast<std::uint32_t>(m_Ring.Produce(bytes, taken));
    // Added after the copy, with release, so a reader that sees the new total also sees the bytes.
    // The total never wraps at the ring's size; 40000 written to a ring of 16000 reads as position
    // 8000.
    m_Written.fetch_add(taken, std::memory_order_release);
    m_State->m_Produced.fetch_add(taken, std::memory_order_relaxed);
    return taken;
}
