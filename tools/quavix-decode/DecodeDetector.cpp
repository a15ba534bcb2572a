#include "DecodeDetector.h"

CDecodeDetector::CDecodeDetector(CWnd* owner, const DecodeOptions& options)
    : CValidatingDetector(owner), m_Options(options) {}

CDecodeDetector::~CDecodeDetector() {
    try {
        Stop();
    } catch (...) {
    }
}

void CDecodeDetector::OpenDevice() {
    CValidatingDetector::OpenDevice();
    ApplyThreshold();
}

void CDecodeDetector::PrepareStream(std::uint32_t rate) {
    SetWaveFormat(rate, 2, 16);
    PrepareEngine();
    ApplyThreshold();
    ApplySettings();
}

void CDecodeDetector::ApplySettings() {
    if (m_Options.twistDb) {
        SetTwistDb(*m_Options.twistDb);
    }
    if (m_Options.snrDb) {
        SetSignalNoiseDb(*m_Options.snrDb);
    }
    SetChannel(m_Options.channel);
    SetKernel(m_Options.kernel);
}

bool CDecodeDetector::OnData(const void* data, std::int32_t bytes) {
    if (m_WakeQueue == nullptr) {
        return CValidatingDetector::OnData(data, bytes);
    }
    const CMessageQueue::WakeHold hold(*m_WakeQueue);
    return CValidatingDetector::OnData(data, bytes);
}

void CDecodeDetector::ApplyThreshold() {
    if (m_Options.threshold) {
        SetThreshold(*m_Options.threshold);
    }
}
