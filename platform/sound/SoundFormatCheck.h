#pragma once
// Checks of buffer descriptions shared by the PulseAudio and PortAudio backends.
#include "platform/Result.h"
#include "platform/WaveFormat.h"
#include "platform/sound/SoundService.h"

#include <cstdint>

// The size limits of a ring buffer.
inline constexpr std::uint32_t DSBSIZE_MIN = 4;
inline constexpr std::uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

// Any thread. S_OK for integer PCM the backends can carry (format tag 1, 8, 16, 24 or 32 bits,
// at least one channel, a non-zero rate, block alignment = channels x bytes per sample);
// DSERR_BADFORMAT otherwise.
HRESULT CheckPcmFormat(const WAVEFORMATEX& format);
// Any thread. A capture ring description: DSERR_INVALIDPARAM without a format, with a size field
// below 20 or a buffer size outside [DSBSIZE_MIN, DSBSIZE_MAX]; else CheckPcmFormat.
HRESULT CheckCaptureDesc(const DSCBUFFERDESC& desc);
// Any thread. A playback description. The primary buffer (DSBCAPS_PRIMARYBUFFER) takes neither
// a size nor a format; a streaming ring needs both, as for capture.
HRESULT CheckPlaybackDesc(const DSBUFFERDESC& desc);
// Any thread. The byte value of silence: 0x80 for unsigned 8-bit samples, else 0.
std::uint8_t SilenceByte(const WAVEFORMATEX& format);
