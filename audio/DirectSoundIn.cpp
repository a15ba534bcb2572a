#include "audio/DirectSoundIn.h"

#include "audio/DeviceWorker.h"
#include "platform/Trace.h"

#include <cstdint>
#include <limits>

namespace {

constexpr const char* kSource = "directsound";
constexpr const char* kBoxTitle = "Quavix";
// How long Close waits for the capture thread before it says so in the trace.
constexpr std::uint32_t kThreadEndWaitMs = 10000;

} // namespace

// There is no per-thread component initialisation to do on this platform: the sound service
// needs none, so the constructor only raises the timer resolution.
CDirectSoundIn::CDirectSoundIn(CWnd* owner) : CWaveDevice(owner) {
    timeBeginPeriod(1);
}

CDirectSoundIn::~CDirectSoundIn() {
    try {
        Stop();
    } catch (...) {
        // A destructor must not throw; the device is being torn down whatever happened.
    }
    m_pDSCapture.reset();
    timeEndPeriod(1);
}

std::uint32_t CDirectSoundIn::AlignedNotifyLen() const {
    const std::int32_t notifyLen = m_Settings.m_NotifyLen;
    const std::int32_t blockAlign = m_Format.nBlockAlign;
    if (notifyLen <= 0 || blockAlign == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(notifyLen - notifyLen % blockAlign);
}

bool CDirectSoundIn::ChangeSettings(const CWaveSettings& settings) {
    const bool changed = CWaveDevice::ChangeSettings(settings);
    if (GetState() == Stopped) {
        m_InNotifyLen = AlignedNotifyLen();
    }
    return changed;
}

bool CDirectSoundIn::EnumerateDevices() {
    if (GetState() != Stopped) {
        return false;
    }
    const auto namesBefore = m_DeviceNames.size();
    const auto idsBefore = m_DeviceGuids.size();
    const HRESULT hr =
        SoundSystem().EnumerateCapture([this](const SoundDeviceId* id, const std::string& description) {
            return EnumCaptureDevicesCallback(id, description);
        });
    if (FAILED(hr)) {
        // A service that gave up halfway must not leave half a list behind.
        m_DeviceNames.resize(namesBefore);
        m_DeviceGuids.resize(idsBefore);
        QDXTRACE(kSource, hr, "DirectSoundCaptureEnumerate", true);
        ShowErrorBox("Error DirectSoundCaptureEnumerate", kBoxTitle);
        return false;
    }
    CreateDevice(0);
    return true;
}

bool CDirectSoundIn::EnumCaptureDevicesCallback(const SoundDeviceId* id, const std::string& description) {
    m_DeviceNames.push_back(description);
    m_DeviceGuids.push_back(id != nullptr ? *id : SoundDeviceId{});
    return true;
}

void CDirectSoundIn::CreateDevice(int index) {
    if (GetState() != Stopped || index < 0 || static_cast<std::size_t>(index) >= m_DeviceGuids.size()) {
        return;
    }
    m_pDSCapture.reset();
    const HRESULT hr =
        SoundSystem().CreateCapture(m_DeviceGuids[static_cast<std::size_t>(index)], m_pDSCapture);
    if (FAILED(hr)) {
        m_pDSCapture.reset();
        QDXTRACE(kSource, hr, "DirectSoundCaptureCreate", true);
        ShowErrorBox("Error DirectSoundCaptureCapture", kBoxTitle);
    }
}

void CDirectSoundIn::OpenDevice() {
    if (GetState() != Openning || !m_pDSCapture) {
        throw CDSoundException(S_FALSE, nullptr);
    }
    m_InNotifyLen = AlignedNotifyLen();
    // The ring has room for 40 notification positions, and the capture thread divides by the
    // block length: settings outside that would overrun the table or crash the thread. One block
    // is refused too: a sound system that keeps a frame of the ring free never completes the
    // only block, so the capture would run without ever delivering one.
    if (m_Settings.m_Buffs < 2 || m_Settings.m_Buffs > kMaxNotifyPositions) {
        throw CDSoundException(DSERR_INVALIDPARAM, "OpenIn: the ring must have between 2 and 40 blocks");
    }
    if (m_InNotifyLen == 0) {
        throw CDSoundException(DSERR_INVALIDPARAM,
                               "OpenIn: a notification block must hold at least one frame");
    }
    const std::uint64_t bufferSize =
        std::uint64_t{m_InNotifyLen} * static_cast<std::uint64_t>(m_Settings.m_Buffs);
    if (m_Format.nAvgBytesPerSec == 0 || bufferSize > std::numeric_limits<std::uint32_t>::max()) {
        throw CDSoundException(DSERR_INVALIDPARAM, "OpenIn: the format or the ring size is out of range");
    }
    const double blockMs = static_cast<double>(m_InNotifyLen) / m_Format.nAvgBytesPerSec * 1000.0;
    m_WaitTimeout.store(2 * static_cast<std::uint32_t>(blockMs), std::memory_order_relaxed);

    m_InBufferSize = static_cast<std::uint32_t>(bufferSize);
    DSCBUFFERDESC desc;
    desc.dwSize = 20;
    desc.dwFlags = 0;
    desc.dwBufferBytes = m_InBufferSize;
    desc.dwReserved = 0;
    desc.lpwfxFormat = &m_Format;

    m_pDSCaptureNotify = nullptr;
    m_pDSCaptureBuffer.reset();
    HRESULT hr = m_pDSCapture->CreateCaptureBuffer(desc, m_pDSCaptureBuffer);
    if (FAILED(hr)) {
        m_pDSCaptureBuffer.reset();
        throw CDSoundException(hr, "CreateCaptureBuffer");
    }
    hr = m_pDSCaptureBuffer->QueryNotify(&m_pDSCaptureNotify);
    if (FAILED(hr)) {
        m_pDSCaptureNotify = nullptr;
        throw CDSoundException(hr, "DSCaptureBuffer->QueryInterface(IID_IDirectSoundNotify)");
    }
    for (auto& position : m_NotifyPositions) {
        position = DSBPOSITIONNOTIFY{0, nullptr};
    }
    for (std::int32_t i = 0; i < m_Settings.m_Buffs; ++i) {
        m_NotifyPositions[i].dwOffset = static_cast<std::uint32_t>(i + 1) * m_InNotifyLen - 1;
        m_NotifyPositions[i].hEventNotify = &m_NotifyEvent;
    }
    hr = m_pDSCaptureNotify->SetNotificationPositions(static_cast<std::uint32_t>(m_Settings.m_Buffs),
                                                      m_NotifyPositions);
    if (FAILED(hr)) {
        throw CDSoundException(hr, "m_pDSCaptureNotify->SetNotificationPositions");
    }
    QTRACE(kSource, "OpenIn m_InBufferSize %d m_InNotifyLen %d m_InBuffs %d\n",
           static_cast<int>(m_InBufferSize), static_cast<int>(m_InNotifyLen),
           static_cast<int>(m_Settings.m_Buffs));
}

void CDirectSoundIn::StartBuffer() {
    if (GetState() != Openning || !m_pDSCapture || m_pDSCaptureNotify == nullptr || !m_pDSCaptureBuffer) {
        throw CDSoundException(S_FALSE, nullptr);
    }
    m_NextCaptureOffset = 0;
    const HRESULT hr = m_pDSCaptureBuffer->Start(DSCBSTART_LOOPING);
    if (FAILED(hr)) {
        throw CDSoundException(hr, "m_pDSCaptureBuffer->Start");
    }
}

void CDirectSoundIn::StopBuffer() {
    if (m_pDSCaptureBuffer) {
        static_cast<void>(m_pDSCaptureBuffer->Stop());
    }
    m_pDSCaptureNotify = nullptr;
    m_pDSCaptureBuffer.reset();
    m_InNotifyLen = AlignedNotifyLen();
}

bool CDirectSoundIn::CreateWorkThread() {
    QTRACE(kSource, "CDirectSoundIn::CreateThreadIn()\n");
    if (m_pThread) {
        return false;
    }
    m_DeviceLost.store(false, std::memory_order_relaxed); // a new run: nothing lost yet
    return BeginDeviceWorker(m_pThread, m_KillEvent, [this] { InThreadProc(); });
}

void CDirectSoundIn::InThreadProc() {
    CWorkerThread::RaiseCurrentPriority();
    InThread();
}

void CDirectSoundIn::InThread() {
    // The kill event comes first: when both are signalled, a stop wins over a notification.
    CEvent* const events[] = {&m_KillEvent, &m_NotifyEvent};
    m_WaitTimeout.store(30, std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t result = WaitForAny(events, 2, m_WaitTimeout.load(std::memory_order_relaxed));
        if (result == WAIT_OBJECT_0) {
            QTRACE(kSource, "!!!!!!!!!!!!! CDirectSoundIn::InThread kill Event !!!!!!!!!!!!!!!!!!!!\n");
            return;
        }
        if (result == WAIT_OBJECT_0 + 1 || result == WAIT_TIMEOUT) {
            OnCaptureNotify();
            continue;
        }
        QTRACE(kSource, "!!!!!!!!!!!!! CDirectSoundIn::InThread Unknown Event !!!!!!!!!!!!!!!!!!!!\n");
        // Without its wait the thread can hand over nothing more: the device is as good as lost,
        // and says so rather than staying Running in silence.
        m_DeviceLost.store(true, std::memory_order_relaxed);
        QDXTRACE(kSource, DSERR_GENERIC, "WaitForMultipleObjects", true);
        return;
    }
}

// Capture thread. The error boxes asked for here are shown by the error-box service without
// this thread waiting for them, so a Stop waiting for the mutex is never held up by a box.
void CDirectSoundIn::OnCaptureNotify() {
    CSingleLock lock(m_Mutex);
    if (GetState() != Running || !m_pDSCaptureBuffer || m_InNotifyLen == 0 || m_InBufferSize == 0) {
        return;
    }
    std::uint32_t capturePos = 0;
    std::uint32_t readPos = 0;
    HRESULT hr = m_pDSCaptureBuffer->GetCurrentPosition(&capturePos, &readPos);
    if (FAILED(hr)) {
        ReportCaptureFailure(hr, "DirectSoundCapture->GetCurrentPosition");
        return;
    }
    std::uint32_t lockSize = readPos >= m_NextCaptureOffset ? readPos - m_NextCaptureOffset
                                                            : readPos + m_InBufferSize - m_NextCaptureOffset;
    lockSize -= lockSize % m_InNotifyLen;
    if (lockSize == 0) {
        return;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    hr = m_pDSCaptureBuffer->Lock(m_NextCaptureOffset, lockSize, &p1, &l1, &p2, &l2, 0);
    if (FAILED(hr)) {
        ReportCaptureFailure(hr, "Lock");
        return;
    }
    // OnData's result is not examined by design: the blocks are handed over whatever the
    // subclass makes of them, and the ring moves on.
    static_cast<void>(OnData(p1, static_cast<std::int32_t>(l1)));
    m_NextCaptureOffset = (m_NextCaptureOffset + l1) % m_InBufferSize;
    if (p2 != nullptr && l2 != 0) {
        static_cast<void>(OnData(p2, static_cast<std::int32_t>(l2)));
        m_NextCaptureOffset = (m_NextCaptureOffset + l2) % m_InBufferSize;
    }
    static_cast<void>(m_pDSCaptureBuffer->Unlock(p1, l1, p2, l2));
}

// A lost device fails at every wake-up until it is stopped: the trace line goes on each time,
// the box only the first time, so that the user is told once per loss. A failure of another
// kind keeps its box each time, as it may pass.
void CDirectSoundIn::ReportCaptureFailure(HRESULT hr, const char* call) {
    bool box = true;
    if (hr == DSERR_NODRIVER) {
        // The flag is up before the box is asked for: whoever shows the box sees the loss.
        box = !m_DeviceLost.exchange(true, std::memory_order_relaxed);
    }
    QDXTRACE(kSource, hr, call, box);
}

void CDirectSoundIn::TerminateWorkThread() {
    QTRACE(kSource, "CDirectSoundIn::TerminateThreadIn()\n");
    EndDeviceWorker(m_pThread, m_KillEvent, kThreadEndWaitMs, kSource, "CDirectSoundIn::TerminateThreadIn");
}
