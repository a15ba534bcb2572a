/*
 * Plays a streaming ring or stands in for the primary buffer; whether m_Ring exists tells the two
 * apart throughout. For a stream, the caller fills regions between Lock and Unlock, and Play sets
 * the ring running and may start a pacer that drains it through Consume; otherwise an outside
 * caller drains it. A primary buffer has only a format and a playing flag. Each HRESULT method
 * first calls m_State->Enter and returns its failure before changing anything.
 */
#include "platform/sound/simulated/SimulatedSoundBuffer.h"

#include "platform/sound/SoundFormatCheck.h"

#include <algorithm>

namespace {

// Size of m_Scratch and the upper bound of one pacer step, so Consume cannot write past the
// scratch memory.
constexpr std::uint32_t kPacerChunk = 4096;

// What a primary buffer plays until its format is set.
WAVEFORMATEX DefaultPrimaryFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 8;
    format.nBlockAlign = 2;
    // Block alignment times sample rate: 2 * 22050.
    format.nAvgBytesPerSec = 44100;
    return format;
}

} // namespace

// Registers the new buffer in the shared state as a raw pointer, replacing an earlier one of the
// same kind; the destructor takes it out again. For a primary buffer the format in desc is not
// read.
CSimulatedSoundBuffer::CSimulatedSoundBuffer(std::shared_ptr<SimulatedState> state,
                                             std::shared_ptr<std::atomic<std::uint32_t>> level,
                                             const DSBUFFERDESC& desc)
    : m_State(std::move(state)), m_Level(std::move(level)), m_Flags(desc.dwFlags) {
    const bool primary = (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    m_Format = primary ? DefaultPrimaryFormat() : *desc.lpwfxFormat;
    if (!primary) {
        // Needs m_Format to be set already, since the silence byte is derived from it.
        m_Ring = std::make_unique<CSoundRing>(desc.dwBufferBytes, SilenceByte(m_Format));
    }
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    (primary ? m_State->m_Primary : m_State->m_ActivePlayback) = this;
}

CSimulatedSoundBuffer::~CSimulatedSoundBuffer() {
    if (m_Ring) {
        m_Ring->SetRunning(false, true);
    }
    // Joins the thread before the ring and the scratch memory go, as its step uses both.
    m_Pacer.Stop();
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    // Cleared only if it still names this buffer, as a later one may have taken the place.
    if (m_State->m_Primary == this) {
        m_State->m_Primary = nullptr;
    }
    if (m_State->m_ActivePlayback == this) {
        m_State->m_ActivePlayback = nullptr;
    }
}

bool CSimulatedSoundBuffer::Playing() const {
    return m_Ring ? m_Ring->Running() : m_PrimaryPlaying.load();
}

// Returns a copy made under the lock, because SetFormat can replace a primary buffer's format.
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
    // The pointer is handed out only if there is a ring, which SetNotificationPositions uses
    // without a test.
    if (!m_Ring || (m_Flags & DSBCAPS_CTRLPOSITIONNOTIFY) == 0) {
        return DSERR_NOINTERFACE;
    }
    *notify = this;
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::SetNotificationPositions(std::uint32_t count,
                                                        const DSBPOSITIONNOTIFY* positions) {
    if (const HRESULT hr = m_State->Enter("SetNotificationPositions"); FAILED(hr)) {
        return hr;
    }
    return m_Ring->SetNotificationPositions(count, positions);
}

HRESULT CSimulatedSoundBuffer::SetFormat(const WAVEFORMATEX& format) {
    if (const HRESULT hr = m_State->Enter("SetFormat"); FAILED(hr)) {
        return hr;
    }
    // A streaming buffer keeps the format it was created with; its ring was sized and filled for
    // it.
    if (m_Ring) {
        return DSERR_INVALIDCALL;
    }
    // Read at the time of the call from the value shared with the playback object, so raising the
    // level later is enough.
    if (m_Level->load() < DSSCL_PRIORITY) {
        return DSERR_PRIOLEVELNEEDED;
    }
    if (const HRESULT hr = CheckPcmFormat(format); FAILED(hr)) {
        return hr;
    }
    std::lock_guard<std::mutex> guard(m_State->m_Lock);
    m_Format = format;
    // Only the fixed structure is copied, so no extra bytes may be announced behind it.
    m_Format.cbSize = 0;
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) {
    if (const HRESULT hr = m_State->Enter("Play"); FAILED(hr)) {
        return hr;
    }
    // Checked before any state changes; the buffer stays refused until Restore.
    if (m_Lost.load()) {
        return DSERR_BUFFERLOST;
    }
    // Set before the ring runs, because Consume reads m_Looping once it sees the ring running.
    m_Looping.store((flags & DSBPLAY_LOOPING) != 0);
    if (!m_Ring) {
        m_PrimaryPlaying.store(true);
        return S_OK;
    }
    m_Ring->SetRunning(true, m_Looping.load());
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
    // m_Format is read without the lock here: only streaming buffers get this far, and SetFormat
    // refuses them. A pacer that is already running is left alone, so a repeated Play does not
    // start a second one.
    if (m_Pacer.Running() || m_Format.nBlockAlign == 0) {
        return;
    }
    if (!m_Scratch) {
        m_Scratch = std::make_unique<std::uint8_t[]>(kPacerChunk);
    }
    // Whole frames only: with 12-byte frames 4096 becomes 4092. A frame above 4096 bytes gives 0,
    // which the pacer refuses.
    const std::uint32_t chunk = kPacerChunk - kPacerChunk % m_Format.nBlockAlign;
    // The played bytes land in the scratch memory and are dropped; what counts is the moving
    // position.
    m_Pacer.Start(m_Format.nAvgBytesPerSec, m_Format.nBlockAlign, chunk,
                  [this](std::uint32_t bytes) { Consume(bytes, m_Scratch.get()); });
}

HRESULT CSimulatedSoundBuffer::Stop() {
    if (const HRESULT hr = m_State->Enter("Stop"); FAILED(hr)) {
        return hr;
    }
    if (!m_Ring) {
        m_PrimaryPlaying.store(false);
        return S_OK;
    }
    // With the ring stopped first, a step under way finds nothing to play; after the join the
    // pacer consumes nothing more.
    m_Ring->SetRunning(false, m_Looping.load());
    m_Pacer.Stop();
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) {
    if (const HRESULT hr = m_State->Enter("GetCurrentPosition"); FAILED(hr)) {
        return hr;
    }
    // Either pointer may be null, but not both. They receive the same value, which is 0 for a
    // primary buffer.
    if (playPos == nullptr && writePos == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    // The ring publishes its position after the bytes before it were heard (acquire here): the
    // region behind it may be rewritten.
    const std::uint32_t position = m_Ring ? m_Ring->Position() : 0;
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
    return m_Ring ? m_Ring->SetPosition(playPos) : DSERR_INVALIDCALL;
}

HRESULT CSimulatedSoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1,
                                    void** p2, std::uint32_t* l2, std::uint32_t) {
    if (const HRESULT hr = m_State->Enter("Lock"); FAILED(hr)) {
        return hr;
    }
    if (!m_Ring) {
        return DSERR_INVALIDCALL;
    }
    // Unlock has no such test, so a region locked before the loss can still be given back.
    if (m_Lost.load()) {
        return DSERR_BUFFERLOST;
    }
    const HRESULT hr = m_Ring->Lock(offset, bytes, p1, l1, p2, l2);
    if (SUCCEEDED(hr)) {
        m_OutstandingLocks.fetch_add(1);
    }
    return hr;
}

HRESULT CSimulatedSoundBuffer::Unlock(void*, std::uint32_t, void*, std::uint32_t) {
    if (const HRESULT hr = m_State->Enter("Unlock"); FAILED(hr)) {
        return hr;
    }
    if (!m_Ring) {
        return DSERR_INVALIDCALL;
    }
    // The ring publishes the bytes written under the lock to the audio side.
    m_Ring->Unlock();
    // Callers pair each Unlock with one successful Lock, so that the count matches the open
    // regions.
    m_OutstandingLocks.fetch_sub(1);
    return S_OK;
}

HRESULT CSimulatedSoundBuffer::Restore() {
    if (const HRESULT hr = m_State->Enter("Restore"); FAILED(hr)) {
        return hr;
    }
    // Clears the flag and nothing else: the ring's bytes, position and running state stay as they
    // were.
    m_Lost.store(false);
    return S_OK;
}

// Audio side: no lock, no allocation, no logging.
std::uint32_t CSimulatedSoundBuffer::Consume(std::uint32_t count, void* out) {
    if (!m_Ring || count == 0 || !m_Ring->Running()) {
        return 0;
    }
    // Without looping, playback ends at the ring's end: size 8000, position 7000 and count 4096
    // give 1000 bytes.
    const std::uint32_t heard =
        m_Looping.load() ? count : std::min(count, m_Ring->Size() - m_Ring->Position());
    if (out != nullptr) {
        m_Ring->Consume(out, heard);
    } else {
        // With no destination the ring is still drained, so that its position advances. A small
        // stack block avoids allocating: 1300 bytes go in pieces of 512, 512 and 276.
        std::uint8_t discard[512];
        for (std::uint32_t done = 0; done < heard; done += sizeof(discard)) {
            m_Ring->Consume(discard, std::min<std::uint32_t>(heard - done, sizeof(discard)));
        }
    }
    // Added after the ring has been read, with release, so whoever acquires the total sees that
    // work done.
    m_Consumed.fetch_add(heard, std::memory_order_release);
    m_State->m_Consumed.fetch_add(heard, std::memory_order_relaxed);
    return heard;
}
