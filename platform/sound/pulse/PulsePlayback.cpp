#include "platform/sound/pulse/PulsePlayback.h"

#include "platform/sound/PrimarySoundBuffer.h"
#include "platform/sound/RingPlaybackBuffer.h"
#include "platform/sound/SoundFormatCheck.h"
#include "platform/sound/pulse/PulseStream.h"

CPulsePlayback::CPulsePlayback(std::shared_ptr<CPulseContext> context, std::string sink)
    : m_Context(std::move(context)), m_Sink(std::move(sink)) {}

HRESULT CPulsePlayback::SetCooperativeLevel(CWnd*, std::uint32_t) {
    return S_OK;
}

HRESULT CPulsePlayback::CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<ISoundBuffer>& buffer) {
    HRESULT hr = CheckPlaybackDesc(desc);
    if (FAILED(hr))
        return hr;
    if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
        buffer = std::make_unique<CPrimarySoundBuffer>([](const WAVEFORMATEX& format) {
            pa_sample_spec spec;
            return CPulseStream::ToSampleSpec(format, &spec) ? S_OK : DSERR_BADFORMAT;
        });
        return S_OK;
    }
    return CRingPlaybackBuffer::Create(
        desc,
        [this](const WAVEFORMATEX& format, CSoundRing& ring, std::unique_ptr<ISoundStream>& stream) {
            std::unique_ptr<CPulseStream> made;
            const HRESULT opened =
                CPulseStream::Create(m_Context, CPulseStream::Direction::Playback, m_Sink, format, ring, made);
            stream = std::move(made);
            return opened;
        },
        buffer);
}
