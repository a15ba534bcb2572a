#pragma once
// What the PulseAudio and PortAudio backends share in making their buffers: the stream opener
// that a ring is given, and the playback object's CreateSoundBuffer around it.
#include "platform/sound/RingPlaybackBuffer.h"
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundService.h"
#include "platform/sound/SoundStream.h"

#include <functional>
#include <memory>

// A ring's stream opener that makes a Stream through Stream::Create(leading..., format, ring,
// stream). The leading arguments (the backend's connection, the direction, the device) are
// copied in: the opener keeps what it needs. Called on the UI thread, as the rings call it.
template <class Stream, class... Leading>
auto OpenStreamWith(Leading... leading) {
    return [=](const WAVEFORMATEX& format, CSoundRing& ring, std::unique_ptr<ISoundStream>& stream) {
        std::unique_ptr<Stream> made;
        const HRESULT hr = Stream::Create(leading..., format, ring, made);
        stream = std::move(made);
        return hr;
    };
}

// The backends' CreateSoundBuffer: checks desc; the primary buffer answers formats with canPlay
// (S_OK or DSERR_BADFORMAT), every other buffer is a ring drained by the stream open opens.
// UI thread.
HRESULT CreateBackendSoundBuffer(const DSBUFFERDESC& desc, std::function<HRESULT(const WAVEFORMATEX&)> canPlay,
                                 const CRingPlaybackBuffer::StreamOpener& open,
                                 std::unique_ptr<ISoundBuffer>& buffer);
