#pragma once
#include <cstdint>
#include <string>

// A device's buffering settings.
struct CWaveSettings {
    std::int32_t m_Buffs = 5;         // notification blocks in the ring (at most 40)
    std::int32_t m_NotifyLen = 4096;  // bytes per block, before alignment to the format
    std::string m_FileName;           // the file the playback device plays

    CWaveSettings() = default;
    CWaveSettings(const CWaveSettings& other);
    // Copies m_Buffs and m_FileName; m_NotifyLen is rounded down to a multiple of 4.
    CWaveSettings& operator=(const CWaveSettings& other);
};
