/*
 * Checks the description, then makes either the primary buffer, which gets canPlay and leaves open
 * unused, or a ring buffer built around the given opener.
 */
#include "platform/sound/BackendBuffers.h"

#include "platform/sound/PrimarySoundBuffer.h"
#include "platform/sound/SoundFormatCheck.h"

HRESULT CreateBackendSoundBuffer(const DSBUFFERDESC& desc, std::function<HRESULT(const WAVEFORMATEX&)> canPlay,
                                 const CRingPlaybackBuffer::StreamOpener& open,
                                 std::unique_ptr<ISoundBuffer>& buffer) {
    const HRESULT hr = CheckPlaybackDesc(desc);
    if (FAILED(hr))
        return hr;
    // A primary buffer takes nothing from desc beyond this flag.
    if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
        buffer = std::make_unique<CPrimarySoundBuffer>(std::move(canPlay));
        return S_OK;
    }
    return CRingPlaybackBuffer::Create(desc, open, buffer);
}
