#pragma once
// What the simulated devices accept: integer PCM whose block alignment and byte rate agree.
#include "platform/Result.h"
#include "platform/WaveFormat.h"

#include <cstdint>

// The largest ring a simulated buffer has (the original service's limit).
inline constexpr std::uint32_t kSimulatedMaxBufferBytes = 0x0FFFFFFF;

inline bool SimulatedFormatUsable(const WAVEFORMATEX* format) {
    return format != nullptr && format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels != 0 &&
           format->nSamplesPerSec != 0 && format->wBitsPerSample != 0 && format->nBlockAlign != 0 &&
           format->nAvgBytesPerSec == std::uint64_t{format->nBlockAlign} * format->nSamplesPerSec;
}

// The result for a ring request: DSERR_INVALIDPARAM for a missing format or a size that is no
// whole number of frames, DSERR_BADFORMAT for a format the devices cannot deliver.
inline HRESULT SimulatedCheckRing(const WAVEFORMATEX* format, std::uint32_t bytes) {
    if (format == nullptr || bytes == 0 || bytes > kSimulatedMaxBufferBytes) {
        return DSERR_INVALIDPARAM;
    }
    if (!SimulatedFormatUsable(format)) {
        return DSERR_BADFORMAT;
    }
    return bytes % format->nBlockAlign == 0 ? S_OK : DSERR_INVALIDPARAM;
}
