#include "detector/ValidatingDetector.h"

#include <new>

CValidatingDetector::CValidatingDetector(CWnd* owner) : CInGoerzel(owner) {}

CValidatingDetector::~CValidatingDetector() {
    try {
        Stop();
    } catch (...) {
    }
}

void CValidatingDetector::SetValidating(bool on) {
    m_Validating.store(on, std::memory_order_relaxed);
}

bool CValidatingDetector::IsValidating() const {
    return m_Validating.load(std::memory_order_relaxed);
}

// Capture thread: no allocation, lock or logging per frame.
bool CValidatingDetector::OnData(const void* data, std::int32_t bytes) {
    const bool taken = CInGoerzel::OnData(data, bytes);
    if (taken && IsValidating() && bytes > 0) {
        const auto frames = static_cast<std::size_t>(bytes / m_Format.nBlockAlign);
        m_Validator.TakeFrames(data, frames, GetChannel());
    }
    return taken;
}

void CValidatingDetector::OpenDevice() {
    CInGoerzel::OpenDevice();
    PrepareValidator();
}

void CValidatingDetector::PrepareValidator() {
    CSingleLock lock(m_Mutex);
    m_Validator.Restart(m_Format.nSamplesPerSec);
}

void CValidatingDetector::FinishValidator() {
    // Uncontended once the capture thread has ended; should it still be in OnData (a thread that
    // did not end in time), the lock keeps the two from feeding the validator at once.
    CSingleLock lock(m_Mutex);
    m_Validator.Finish();
}

void CValidatingDetector::OnKeyPress(const CKeyPress& press) {
    CKeyPress* record = new (std::nothrow) CKeyPress(press);
    if (record == nullptr) {
        return;
    }
    if (m_pOwner == nullptr || !m_pOwner->PostMessage(WM_DTMF_PRESS, 0, reinterpret_cast<LPARAM>(record))) {
        delete record;
    }
}
