#include "audio/WaveDevice.h"

#include "platform/Trace.h"

#include <exception>
#include <new>
#include <string>

namespace {
constexpr const char* kSource = "basewave";

// Inside a catch block: the exception being handled, which is not the device layer's own (a
// failed allocation for a large ring, say), reported like a failed platform call: an
// error-trace line and a box titled with the nearest result code.
void ReportForeignException(const char* step) {
    HRESULT hr = E_FAIL;
    std::string what = "an exception of unknown type";
    try {
        throw;
    } catch (const std::bad_alloc& e) {
        hr = E_OUTOFMEMORY;
        what = e.what();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    QDXTRACE(kSource, hr, (std::string(step) + ": " + what).c_str(), true);
}
} // namespace

CWaveDevice::CWaveDevice(CWnd* owner) : m_pOwner(owner) {
    QASSERT(kSource, owner != nullptr);
    if (owner == nullptr) {
        SetState(Failed);
    }
}

CWaveDevice::~CWaveDevice() = default;

bool CWaveDevice::ChangeSettings(const CWaveSettings& settings) {
    CSingleLock lock(m_Mutex);
    m_Settings = settings;
    QTRACE(kSource, "CBaseWave::ChangeSettings\n");
    return true;
}

bool CWaveDevice::Start() {
    if (GetState() != Stopped) {
        return false;
    }
    if (!Open()) {
        return false;
    }
    if (!StartStreaming()) {
        return false;
    }
    SetState(Running);
    return true;
}

bool CWaveDevice::Stop() {
    if (GetState() == Stopped) {
        return false;
    }
    Close();
    return true;
}

// Whatever is thrown, the device ends Closed with its worker gone: a half-open device with a
// live worker would be left Openning for good.
bool CWaveDevice::Open() {
    CSingleLock lock(m_Mutex);
    SetState(Openning);
    try {
        if (!CreateWorkThread()) {
            lock.Unlock();
            Close();
            return false;
        }
        OpenDevice();
    } catch (const CWaveException& caught) {
        const CWaveException error(caught); // both texts, whatever the thrown type
        ShowWaveError(error);
        lock.Unlock();
        Close();
        return false;
    } catch (...) {
        ReportForeignException("Open");
        lock.Unlock();
        Close();
        return false;
    }
    return true;
}

bool CWaveDevice::StartStreaming() {
    if (GetState() != Openning) {
        return false;
    }
    CSingleLock lock(m_Mutex);
    try {
        StartBuffer();
    } catch (const CWaveException& caught) {
        const CWaveException error(caught);
        ShowWaveError(error);
        lock.Unlock();
        Close();
        return false;
    } catch (...) {
        ReportForeignException("StartStreaming");
        lock.Unlock();
        Close();
        return false;
    }
    return true;
}

void CWaveDevice::Close() {
    CSingleLock lock(m_Mutex);
    SetState(Stopping);
    StopBuffer();
    // A worker blocked on the mutex in its handler must get it, see Stopping and return before
    // it is asked to end; holding the mutex here would make TerminateWorkThread wait in vain.
    lock.Unlock();
    TerminateWorkThread();
    SetState(Stopped);
}

bool CWaveDevice::OnData(const void*, std::int32_t) {
    return true;
}

int CWaveDevice::GetState(const CWaveDevice* device) {
    return device != nullptr ? device->GetState() : Failed;
}

void CWaveDevice::RequestState(CWaveDevice* device, int state) {
    if (device == nullptr) {
        return;
    }
    if (state == 5) {
        state = Failed;
    }
    switch (state) {
    case Stopped:
        device->Stop();
        break;
    case Running:
        device->Start();
        break;
    default:
        device->SetState(state);
        break;
    }
}

bool CWaveDevice::SetWaveFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    if (GetState() != Stopped) {
        return false;
    }
    CPcmFormat format;
    format.Set(rate, channels, bits);
    // The devices divide by the block alignment and the byte rate: a format that makes either 0
    // would crash them at the next start.
    if (format.nBlockAlign == 0 || format.nAvgBytesPerSec == 0) {
        return false;
    }
    m_Format = format;
    return true;
}

int CWaveDevice::GetDeviceCount() {
    if (m_DeviceNames.empty()) {
        EnumerateDevices();
    }
    return static_cast<int>(m_DeviceNames.size());
}

std::string CWaveDevice::GetDeviceName(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_DeviceNames.size()) {
        return {};
    }
    return m_DeviceNames[static_cast<std::size_t>(index)];
}

void CWaveDevice::ShowWaveError(const CWaveException& e) {
    if (!e.m_Caption.empty()) {
        ShowErrorBox(e.m_Message, e.m_Caption);
    }
}
