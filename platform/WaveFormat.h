#pragma once
// The wave format record shared by the sound service, the devices and the wave files:
// 18 bytes, little-endian fields, no padding. The project's own on every platform: the Windows
// builds leave the multimedia part out of <windows.h> (WIN32_LEAN_AND_MEAN), which has its twin.
#include <cstdint>

#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;      // 1 = PCM
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;          // bytes of format-specific data after the record
};
#pragma pack(pop)
inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX must have the 18-byte standard layout");
