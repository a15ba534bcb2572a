#include "platform/sound/simulated/SimulatedSoundBuffer.h"

#include "platform/sound/simulated/SimulatedFormat.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kPacerChunk = 4096;

// What a primary buffer plays until its format is set.
WAVEFORMATEX DefaultPrimaryFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 8;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 44100;
    return format;
}

} // namespace

CSimulatedSoundBuffer::CSimulatedSoundBuffer(std::shared_ptr<SimulatedState> state,
                                             std::shared_ptr<std::atomic<std::uint32_t>> level,
                                             const DSBUFFERDESC& desc)
    : m_State(std::move(state)), m_Level(std::move(level)), m_Flags(desc.dwFlags) {
    const bool primary = (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    m_Format = primary ? DefaultPrimaryFormat() : *desc.lpwfxFormat;
    if (!primary) {
        m_Ring = std::make_unique<CSimulatedRing>(m_State, m_Format, desc.dwBufferBytes, m_Playing);
    }
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    (primary ? m_State->m_Primary : m_State->m_ActivePlayback) = this;
}

CSimulatedSoundBuffer::~CSimulatedSoundBuffer() {
    m_Playing.store(false, std::memory_order_release);
    m_Pacer.Stop();
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    if (m_State->m_Primary == this) {
        m_State->m_Primary = nullptr;
    }
    if (m_State->m_ActivePlayback == this) {
        m_State->m_ActivePlayback = nullptr;
    }
}

WAVEFORMATEX CSimulatedSoundBuffer::Format() const {
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    return m_Format;
}

HRESULT CSimulatedSoundBuffer::QueryNotify(ISoundNotify** notify) {
    if (const HRESULT hr = m_State->Enter("QueryNotify"); FAILED(hr)) {
        return hr;
    }
    if (notify == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if (!m_Ring || (m_Flags & DSBCAPS_CTRLPOSITIONNOTIFY) == 0) {
        return DSERR_NOINTERFACE;
    }
    *notify = m_Ring.get();
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::SetFormat(const WAVEFORMATEX& format) {
    if (const HRESULT hr = m_State->Enter("SetFormat"); FAILED(hr)) {
        return hr;
    }
    if (m_Ring) {
        return DSERR_INVALIDCALL;
    }
    if (m_Level->load() < DSSCL_PRIORITY) {
        return DSERR_PRIOLEVELNEEDED;
    }
    if (!SimulatedFormatUsable(&format)) {
        return DSERR_BADFORMAT;
    }
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_Format = format;
    m_Format.cbSize = 0;
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) {
    if (const HRESULT hr = m_State->Enter("Play"); FAILED(hr)) {
        return hr;
    }
    if (m_Lost.load()) {
        return DSERR_BUFFERLOST;
    }
    m_Looping.store((flags & DSBPLAY_LOOPING) != 0);
    m_Playing.store(true, std::memory_order_release);
    StartPacer();
    return S_OK;
}

void CSimulatedSoundBuffer::StartPacer() {
    {
        std::lock_guard<std::mutex> guard(m_State->m_Lock);
        if (!m_State->m_Paced) {
            return;
        }
    }
    if (!m_Ring || m_Pacer.Running() || m_Format.nBlockAlign == 0) {
        return;
    }
    if (!m_Scratch) {
        m_Scratch = std::make_unique<std::uint8_t[]>(kPacerChunk);
    }
    const std::uint32_t chunk = kPacerChunk - kPacerChunk % m_Format.nBlockAlign;
    m_Pacer.Start(m_Format.nAvgBytesPerSec, m_Format.nBlockAlign, chunk,
                  [this](std::uint32_t bytes) { Consume(bytes, m_Scratch.get()); });
}

HRESULT CSimulatedSoundBuffer::Stop() {
    if (const HRESULT hr = m_State->Enter("Stop"); FAILED(hr)) {
        return hr;
    }
    m_Playing.store(false, std::memory_order_release);
    m_Pacer.Stop();
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) {
    if (const HRESULT hr = m_State->Enter("GetCurrentPosition"); FAILED(hr)) {
        return hr;
    }
    if (playPos == nullptr && writePos == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    // Acquire: the bytes before this position have been heard; the region may be rewritten.
    const std::uint32_t position = m_PlayPos.load(std::memory_order_acquire);
    if (playPos != nullptr) {
        *playPos = position;
    }
    if (writePos != nullptr) {
        *writePos = position;
    }
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::SetCurrentPosition(std::uint32_t playPos) {
    if (const HRESULT hr = m_State->Enter("SetCurrentPosition"); FAILED(hr)) {
        return hr;
    }
    if (!m_Ring) {
        return DSERR_INVALIDCALL;
    }
    if (playPos >= m_Ring->Size()) {
        return DSERR_INVALIDPARAM;
    }
    m_PlayPos.store(playPos, std::memory_order_release);
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                    void** p2, std::uint32_t* l2, std::uint32_t) {
    if (const HRESULT hr = m_State->Enter("Lock"); FAILED(hr)) {
        return hr;
    }
    if (!m_Ring) {
        return DSERR_INVALIDCALL;
    }
    if (m_Lost.load()) {
        return DSERR_BUFFERLOST;
    }
    return m_Ring->LockRegion(offset, bytes, p1, l1, p2, l2);
}

HRESULT CSimulatedSoundBuffer::Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) {
    if (const HRESULT hr = m_State->Enter("Unlock"); FAILED(hr)) {
        return hr;
    }
    if (!m_Ring) {
        return DSERR_INVALIDCALL;
    }
    const HRESULT hr = m_Ring->UnlockRegion(p1, l1, p2, l2);
    // Release: the audio side that reads the new count sees the bytes written before it.
    m_Published.fetch_add(1, std::memory_order_release);
    return hr;
}

HRESULT CSimulatedSoundBuffer::Restore() {
    if (const HRESULT hr = m_State->Enter("Restore"); FAILED(hr)) {
        return hr;
    }
    m_Lost.store(false);
    return S_OK;
}

// Audio side: no lock, no allocation, no logging.
std::uint32_t CSimulatedSoundBuffer::Consume(std::uint32_t count, void* out) {
    if (!m_Ring || count == 0 || !m_Playing.load(std::memory_order_acquire)) {
        return 0;
    }
    static_cast<void>(m_Published.load(std::memory_order_acquire));
    std::uint32_t position = m_PlayPos.load(std::memory_order_acquire);
    const std::uint32_t size = m_Ring->Size();
    const bool looping = m_Looping.load();
    const std::uint32_t heard = looping ? count : std::min(count, size - position);
    if (out != nullptr) {
        m_Ring->Read(position, static_cast<std::uint8_t*>(out), heard);
    }
    const auto next = static_cast<std::uint32_t>((std::uint64_t{position} + heard) % size);
    // A position set meanwhile by SetCurrentPosition wins over this advance.
    m_PlayPos.compare_exchange_strong(position, next, std::memory_order_acq_rel, std::memory_order_relaxed);
    m_Consumed.fetch_add(heard, std::memory_order_release);
    m_State->m_Consumed.fetch_add(heard, std::memory_order_relaxed);
    m_Ring->SignalPassed(position, heard);
    if (!looping && next == 0) {
        m_Playing.store(false, std::memory_order_release);
    }
    return heard;
}
