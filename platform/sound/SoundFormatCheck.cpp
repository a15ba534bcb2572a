/*
 * Validates buffer descriptions before a ring is made from them. Capture and streaming playback
 * share CheckRing, which tests size and format pointer and then hands the format to
 * CheckPcmFormat.
 */
#include "platform/sound/SoundFormatCheck.h"

namespace {

HRESULT CheckRing(std::uint32_t bytes, const WAVEFORMATEX* format) {
    // The null test comes first because the format is dereferenced below.
    if (format == nullptr || bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    return CheckPcmFormat(*format);
}

} // namespace

HRESULT CheckPcmFormat(const WAVEFORMATEX& format) {
    const unsigned bits = format.wBitsPerSample;
    if (format.wFormatTag != WAVE_FORMAT_PCM || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return DSERR_BADFORMAT;
    // Without this test, zero channels with a zero block alignment would pass the next one.
    if (format.nChannels == 0 || format.nSamplesPerSec == 0)
        return DSERR_BADFORMAT;
    // For example, 2 channels of 16 bits need a block alignment of 2 x 2 = 4.
    if (format.nBlockAlign != format.nChannels * (bits / 8))
        return DSERR_BADFORMAT;
    return S_OK;
}

HRESULT CheckCaptureDesc(const DSCBUFFERDESC& desc) {
    if (desc.dwSize < 20)
        return DSERR_INVALIDPARAM;
    return CheckRing(desc.dwBufferBytes, desc.lpwfxFormat);
}

HRESULT CheckPlaybackDesc(const DSBUFFERDESC& desc) {
    if (desc.dwSize < 20)
        return DSERR_INVALIDPARAM;
    if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER)
        return desc.dwBufferBytes == 0 && desc.lpwfxFormat == nullptr ? S_OK : DSERR_INVALIDPARAM;
    return CheckRing(desc.dwBufferBytes, desc.lpwfxFormat);
}

std::uint8_t SilenceByte(const WAVEFORMATEX& format) {
    return format.wBitsPerSample == 8 ? 0x80 : 0;
}
