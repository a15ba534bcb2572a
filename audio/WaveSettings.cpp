/*
 * Copies buffering settings; construction goes through assignment, so both round alike: 4099 bytes
 * become 4096.
 */
#include "audio/WaveSettings.h"

CWaveSettings::CWaveSettings(const CWaveSettings& other) {
    *this = other;
}

CWaveSettings& CWaveSettings::operator=(const CWaveSettings& other) {
    m_Buffs = other.m_Buffs;
    // Blocks stay whole 16-bit stereo frames.
    m_NotifyLen = other.m_NotifyLen & ~std::int32_t{3};
    m_FileName = other.m_FileName;
    return *this;
}
