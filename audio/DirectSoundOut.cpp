#include "audio/DirectSoundOut.h"

#include "audio/DeviceWorker.h"
#include "platform/Trace.h"
#include "wavefile/WaveFile.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

namespace {
constexpr const char* kSource = "directsound";
constexpr const char* kApplicationName = "Quavix";
constexpr std::uint32_t kTerminateWaitMs = 10000;
constexpr std::uint32_t kWorkerStartTimeoutMs = 30;
} // namespace

std::atomic<std::uint32_t> CDirectSoundOut::s_LastNotifyTime{0};

CDirectSoundOut::CDirectSoundOut(CWnd* owner) : CWaveDevice(owner) {
    timeBeginPeriod(1);
}

CDirectSoundOut::~CDirectSoundOut() {
    // The worker must have ended and the file be closed before the playback objects go.
    try {
        Stop();
    } catch (...) {
    }
    m_pDSPrimaryBuffer.reset();
    m_pDirectSound.reset();
    timeEndPeriod(1);
}

std::int32_t CDirectSoundOut::AlignedNotifyLen() const {
    const std::int32_t align = m_Format.nBlockAlign;
    if (align == 0) {
        return 0;
    }
    return m_Settings.m_NotifyLen - (m_Settings.m_NotifyLen % align);
}

bool CDirectSoundOut::ChangeSettings(const CWaveSettings& settings) {
    if (!CWaveDevice::ChangeSettings(settings)) {
        return false;
    }
    if (GetState() == Stopped) {
        m_OutNotifyLen = AlignedNotifyLen();
    }
    return true;
}

bool CDirectSoundOut::EnumPlaybackDevicesCallback(const SoundDeviceId* id, const std::string& description) {
    m_DeviceNames.push_back(description);
    m_DeviceGuids.push_back(id != nullptr ? *id : SoundDeviceId());
    return true;
}

bool CDirectSoundOut::EnumerateDevices() {
    if (GetState() != Stopped) {
        return false;
    }
    const HRESULT hr =
        SoundSystem().EnumeratePlayback([this](const SoundDeviceId* id, const std::string& description) {
            return EnumPlaybackDevicesCallback(id, description);
        });
    if (FAILED(hr)) {
        QDXTRACE(kSource, hr, "DirectSoundEnumerate", true);
        ShowErrorBox("Error DirectSoundEnumerate", kApplicationName);
        return false;
    }
    CreateDevice(0);
    return true;
}

void CDirectSoundOut::CreateDevice(int index) {
    if (GetState() != Stopped || index < 0 || static_cast<std::size_t>(index) >= m_DeviceGuids.size()) {
        return;
    }
    m_pDSPrimaryBuffer.reset();
    m_pDirectSound.reset();
    HRESULT hr = SoundSystem().CreatePlayback(m_DeviceGuids[static_cast<std::size_t>(index)], m_pDirectSound);
    if (FAILED(hr)) {
        m_pDirectSound.reset();
        QDXTRACE(kSource, hr, "DirectSoundCreate", true);
        ShowErrorBox("Error DirectSoundCreate", kApplicationName);
        return;
    }
    hr = m_pDirectSound->SetCooperativeLevel(m_pOwner, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        m_pDirectSound.reset();
        QDXTRACE(kSource, hr, "SetCooperativeLevel", true);
        ShowErrorBox("Error SetCooperativeLevel", kApplicationName);
        return;
    }
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    hr = m_pDirectSound->CreateSoundBuffer(desc, m_pDSPrimaryBuffer);
    if (FAILED(hr)) {
        m_pDSPrimaryBuffer.reset();
        m_pDirectSound.reset();
        QDXTRACE(kSource, hr, "CreateSoundBuffer", true);
        return;
    }
    hr = m_pDSPrimaryBuffer->SetFormat(m_Format);
    if (FAILED(hr)) {
        m_pDSPrimaryBuffer.reset();
        m_pDirectSound.reset();
        QDXTRACE(kSource, hr, "m_pDSPrimaryBuffer->SetFormat", true);
        return;
    }
    // The device keeps running between streams, so starting one adds no start-up delay. Its
    // result is not examined: a primary buffer that does not play only costs that delay.
    static_cast<void>(m_pDSPrimaryBuffer->Play(0, 0, DSBPLAY_LOOPING));
}

void CDirectSoundOut::CheckRingLimits() const {
    // The ring's arithmetic divides by these and sizes m_NotifyPositions by m_Buffs: refuse what
    // would divide by zero, overflow the position table or wrap the 32-bit sizes.
    if (m_Settings.m_Buffs < 1 || m_Settings.m_Buffs > kMaxNotifyPositions) {
        throw CDSoundException(DSERR_INVALIDPARAM, "m_Settings.m_Buffs (1 to 40)");
    }
    if (m_Format.nBlockAlign == 0) {
        throw CDSoundException(DSERR_INVALIDPARAM, "m_Format.nBlockAlign");
    }
    if (m_Format.nAvgBytesPerSec == 0) {
        throw CDSoundException(DSERR_INVALIDPARAM, "m_Format.nAvgBytesPerSec");
    }
    const std::int64_t blockLen = AlignedNotifyLen();
    if (blockLen <= 0 || blockLen * m_Settings.m_Buffs > std::numeric_limits<std::int32_t>::max()) {
        throw CDSoundException(DSERR_INVALIDPARAM, "m_OutNotifyLen");
    }
}

void CDirectSoundOut::OpenDevice() {
    if (GetState() != Openning || !m_pDirectSound) {
        throw CDSoundException(S_FALSE, nullptr);
    }
    m_pOutFile.reset();
    if (!m_Settings.m_FileName.empty()) {
        auto file = std::make_unique<CWaveFile>();
        const HRESULT hr = file->Open(m_Settings.m_FileName.c_str(), nullptr, 1);
        const WAVEFORMATEX* format = SUCCEEDED(hr) ? file->GetFormat() : nullptr;
        if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) {
            // A non-PCM file fails silently: its result is a success code.
            throw CDSoundException(FAILED(hr) ? hr : S_OK, "FileOpen - Read");
        }
        m_pOutFile = std::move(file);
        std::memcpy(static_cast<WAVEFORMATEX*>(&m_Format), format, 16);
        m_Format.cbSize = 0;
        // A file that opened and gave its format can be read from its start: not examined.
        static_cast<void>(m_pOutFile->ResetFile());
    }
    CheckRingLimits();
    m_OutNotifyLen = AlignedNotifyLen();
    const double blockMs = static_cast<double>(m_OutNotifyLen) / m_Format.nAvgBytesPerSec * 1000.0;
    m_WaitTimeout.store(2 * static_cast<std::uint32_t>(blockMs));
    m_OutBufferSize =
        static_cast<std::uint32_t>(m_OutNotifyLen) * static_cast<std::uint32_t>(m_Settings.m_Buffs);
    CreateStreamingBuffer();
    const std::uint32_t prefilled = Prefill();
    // A ring just made stands at 0 already: the result is not examined.
    static_cast<void>(m_pDSBuffer->SetCurrentPosition(0));
    QTRACE(kSource, "OpenOut m_OutBufferSize %d m_OutNotifyLen %d m_OutBuffs %d dwLength %d\n",
           static_cast<int>(m_OutBufferSize), m_OutNotifyLen, m_Settings.m_Buffs,
           static_cast<int>(prefilled));
}

void CDirectSoundOut::CreateStreamingBuffer() {
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
    desc.dwBufferBytes = m_OutBufferSize;
    desc.lpwfxFormat = &m_Format;
    m_pDSNotify = nullptr;
    m_pDSBuffer.reset();
    HRESULT hr = m_pDirectSound->CreateSoundBuffer(desc, m_pDSBuffer);
    if (FAILED(hr)) {
        m_pDSBuffer.reset();
        throw CDSoundException(hr, "CreateBuffer");
    }
    hr = m_pDSBuffer->QueryNotify(&m_pDSNotify);
    if (FAILED(hr)) {
        m_pDSNotify = nullptr;
        throw CDSoundException(hr, "DSBuffer->QueryInterface(IID_IDirectSoundNotify)");
    }
    for (auto& position : m_NotifyPositions) {
        position = DSBPOSITIONNOTIFY{0, nullptr};
    }
    const auto blockLen = static_cast<std::uint32_t>(m_OutNotifyLen);
    for (std::int32_t i = 0; i < m_Settings.m_Buffs; ++i) {
        m_NotifyPositions[i] =
            DSBPOSITIONNOTIFY{(static_cast<std::uint32_t>(i) + 1) * blockLen - 1, &m_NotifyEvent};
    }
    hr = m_pDSNotify->SetNotificationPositions(static_cast<std::uint32_t>(m_Settings.m_Buffs),
                                               m_NotifyPositions);
    if (FAILED(hr)) {
        throw CDSoundException(hr, "m_pDSNotify->SetNotificationPositions");
    }
}

std::uint32_t CDirectSoundOut::Prefill() {
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    const HRESULT hr = m_pDSBuffer->Lock(0, m_OutBufferSize, &p1, &l1, &p2, &l2, 0);
    if (FAILED(hr)) {
        // Nothing may be written through a region that was not locked.
        throw CDSoundException(hr, "Lock");
    }
    for (auto [piece, length] : {std::pair{p1, l1}, std::pair{p2, l2}}) {
        if (piece == nullptr || length == 0) {
            continue;
        }
        std::uint32_t read = 0;
        // A failed read has been reported by the file; its piece then plays silence rather
        // than whatever the buffer held.
        if (!m_pOutFile || FAILED(m_pOutFile->Read(static_cast<std::uint8_t*>(piece), length, &read, true))) {
            FillSilence(piece, length);
        }
    }
    static_cast<void>(m_pDSBuffer->Unlock(p1, l1, p2, l2)); // ends the access; nothing to act on
    m_NextWriteOffset = 0;
    return l1;
}

void CDirectSoundOut::FillSilence(void* region, std::uint32_t length) const {
    std::memset(region, m_Format.wBitsPerSample == 8 ? 0x80 : 0x00, length);
}

void CDirectSoundOut::StartBuffer() {
    if (GetState() != Openning || !m_pDirectSound || m_pDSNotify == nullptr || !m_pDSBuffer) {
        throw CDSoundException(S_FALSE, nullptr);
    }
    const HRESULT hr = m_pDSBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
        throw CDSoundException(hr, "m_pDSBuffer->Start");
    }
}

void CDirectSoundOut::StopBuffer() {
    if (m_pDSBuffer) {
        static_cast<void>(m_pDSBuffer->Stop()); // released next whatever it says
    }
    m_pDSNotify = nullptr;
    m_pDSBuffer.reset();
    m_pOutFile.reset();
    m_OutNotifyLen = AlignedNotifyLen();
}

bool CDirectSoundOut::CreateWorkThread() {
    QTRACE(kSource, "CDirectSoundOut::CreateThreadOut()\n");
    if (m_WaveOutThread) {
        return false;
    }
    m_DeviceLost.store(false, std::memory_order_relaxed); // a new run: nothing lost yet
    return BeginDeviceWorker(m_WaveOutThread, m_KillEvent, [this] { OutThreadProc(); });
}

void CDirectSoundOut::TerminateWorkThread() {
    QTRACE(kSource, "CDirectSoundOut::TerminateThreadOut()\n");
    if (m_WaveOutThread) {
        QTRACE(kSource, "CDirectSoundOut::TerminateThreadOut m_WaveOutThread %p\n",
               static_cast<void*>(m_WaveOutThread.get()));
    }
    EndDeviceWorker(m_WaveOutThread, m_KillEvent, kTerminateWaitMs, kSource, "CDirectSoundOut::TerminateThreadOut");
}

void CDirectSoundOut::OutThreadProc() {
    WorkThread();
}

void CDirectSoundOut::WorkThread() {
    m_WaitTimeout.store(kWorkerStartTimeoutMs);
    for (;;) {
        const std::uint32_t result = WaitForAny({&m_KillEvent, &m_NotifyEvent}, m_WaitTimeout.load());
        if (result == WAIT_OBJECT_0) {
            QTRACE(kSource, "!!!!!!!!!!!!! CDirectSoundOut::WorkThread kill Event !!!!!!!!!!!!!!!!!!!!\n");
            return;
        }
        if (result == WAIT_OBJECT_0 + 1) {
            OnPlayNotify();
        } else if (result == WAIT_TIMEOUT) {
            QTRACE(kSource, "WorkThread =================== WAIT_TIMEOUT\n");
            OnPlayNotify();
        } else {
            // Without its wait the worker can refill nothing more: the device is as good as lost,
            // and says so rather than staying Running in silence.
            QTRACE(kSource, "!!!!!!!!!!!!! CDirectSoundOut::WorkThread Unknown Event !!!!!!!!!!!!!!!!!!!!\n");
            m_DeviceLost.store(true, std::memory_order_relaxed);
            QDXTRACE(kSource, DSERR_GENERIC, "WaitForMultipleObjects", true);
            return;
        }
    }
}

HRESULT CDirectSoundOut::OnPlayNotify() {
    const std::uint32_t now = timeGetTime();
    const std::uint32_t deltaTime = now - s_LastNotifyTime.exchange(now);

    CSingleLock lock(m_Mutex);
    if (GetState() != Running || !m_pDSBuffer) {
        return S_FALSE;
    }
    std::uint32_t playPos = 0;
    std::uint32_t writePos = 0;
    HRESULT hr = m_pDSBuffer->GetCurrentPosition(&playPos, &writePos);
    if (FAILED(hr)) {
        return ReportRefillFailure(hr, "DirectSound->GetCurrentPosition");
    }
    std::int64_t lockSize = static_cast<std::int64_t>(playPos) - m_NextWriteOffset;
    if (lockSize < 0) {
        lockSize += m_OutBufferSize;
    }
    if (lockSize == 0) {
        QTRACE(kSource, "NotifyEvent deltaTime %3d LockSize == 0\n", static_cast<int>(deltaTime));
        return S_FALSE;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    const auto bytes = static_cast<std::uint32_t>(lockSize);
    hr = m_pDSBuffer->Lock(m_NextWriteOffset, bytes, &p1, &l1, &p2, &l2, 0);
    if (hr == DSERR_BUFFERLOST) {
        QTRACE(kSource, "DSERR_BUFFERLOST == hr");
        // Not examined: the Lock that follows says whether the memory came back.
        static_cast<void>(m_pDSBuffer->Restore());
        hr = m_pDSBuffer->Lock(m_NextWriteOffset, bytes, &p1, &l1, &p2, &l2, 0);
    }
    if (FAILED(hr)) {
        return ReportRefillFailure(hr, "Lock");
    }
    hr = RefillRegion(p1, l1);
    if (SUCCEEDED(hr) && p2 != nullptr) {
        hr = RefillRegion(p2, l2);
    }
    // What was locked is unlocked on every way out, a failed refill included.
    static_cast<void>(m_pDSBuffer->Unlock(p1, l1, p2, l2)); // ends the access; nothing to act on
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CDirectSoundOut::RefillRegion(void* region, std::uint32_t length) {
    if (m_pOutFile) {
        const HRESULT hr = m_pOutFile->Read(static_cast<std::uint8_t*>(region), length, nullptr, true);
        if (FAILED(hr)) {
            return ReportRefillFailure(hr, "Write");
        }
    } else {
        // Without a file the stream is what OnData writes into silence.
        FillSilence(region, length);
    }
    // The device does not act on OnData's answer: what a subclass refuses still plays.
    static_cast<void>(OnData(region, static_cast<std::int32_t>(length)));
    m_NextWriteOffset =
        static_cast<std::uint32_t>((std::uint64_t{m_NextWriteOffset} + length) % m_OutBufferSize);
    return S_OK;
}

// As for capture: a lost device fails at every wake-up until it is stopped; the trace line goes
// on each time, the box only the first time. A failure of another kind keeps its box each time.
HRESULT CDirectSoundOut::ReportRefillFailure(HRESULT hr, const char* call) {
    bool box = true;
    if (hr == DSERR_NODRIVER) {
        box = !m_DeviceLost.exchange(true, std::memory_order_relaxed);
    }
    return QDXTRACE(kSource, hr, call, box);
}
