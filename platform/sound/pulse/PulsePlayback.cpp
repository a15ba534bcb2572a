/*
 * Builds playback buffers on one sink. CreateSoundBuffer hands the shared helper two things: a
 * test of whether PulseAudio can express a format, and an opener for a playback stream.
 */
#include "platform/sound/pulse/PulsePlayback.h"

#include "platform/sound/BackendBuffers.h"
#include "platform/sound/pulse/PulseStream.h"

CPulsePlayback::CPulsePlayback(std::shared_ptr<CPulseContext> context, std::string sink)
    : m_Context(std::move(context)), m_Sink(std::move(sink)) {}

HRESULT CPulsePlayback::SetCooperativeLevel(CWnd*, std::uint32_t) {
    return S_OK;
}

HRESULT CPulsePlayback::CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<ISoundBuffer>& buffer) {
    // Tests the format without contacting the server; the spec itself is thrown away.
    const auto canPlay = [](const WAVEFORMATEX& format) {
        pa_sample_spec spec;
        return CPulseStream::ToSampleSpec(format, &spec) ? S_OK : DSERR_BADFORMAT;
    };
    return CreateBackendSoundBuffer(
        desc, canPlay, OpenStreamWith<CPulseStream>(m_Context, CPulseStream::Direction::Playback, m_Sink), buffer);
}
