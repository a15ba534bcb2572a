#include "platform/sound/portaudio/PortAudioStream.h"

#include "platform/sound/SoundFormatCheck.h"

#include <algorithm>

namespace {

// Callback period: short enough that each notification block is delivered on time.
constexpr std::uint32_t kPeriodMs = 10;

} // namespace

PaSampleFormat CPortAudioStream::ToSampleFormat(const WAVEFORMATEX& format) {
    if (FAILED(CheckPcmFormat(format)))
        return 0;
    switch (format.wBitsPerSample) {
    case 8:
        return paUInt8;
    case 16:
        return paInt16;
    case 24:
        return paInt24;
    default:
        return paInt32;
    }
}

HRESULT CPortAudioStream::ToResult(PaError error) {
    switch (error) {
    case paNoError:
        return S_OK;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount:
        return DSERR_BADFORMAT;
    // A stream here has one direction only; ALSA's host API answers a device it cannot open
    // (its server gone, say) with this code.
    case paBadIODeviceCombination:
    case paInvalidDevice:
    case paDeviceUnavailable:
    case paUnanticipatedHostError:
    case paNotInitialized:
        return DSERR_NODRIVER;
    default:
        return DSERR_GENERIC;
    }
}

CPortAudioStream::CPortAudioStream(std::shared_ptr<CPortAudioLibrary> library, Direction direction,
                                   CSoundRing& ring, std::uint32_t frameBytes)
    : m_Library(std::move(library)), m_Direction(direction), m_Ring(ring), m_FrameBytes(frameBytes) {}

HRESULT CPortAudioStream::Create(std::shared_ptr<CPortAudioLibrary> library, Direction direction,
                                 PaDeviceIndex device, const WAVEFORMATEX& format, CSoundRing& ring,
                                 std::unique_ptr<CPortAudioStream>& stream) {
    const PaSampleFormat sampleFormat = ToSampleFormat(format);
    if (sampleFormat == 0)
        return DSERR_BADFORMAT;
    const PaDeviceInfo* info = library && library->Ok() ? Pa_GetDeviceInfo(device) : nullptr;
    if (info == nullptr)
        return DSERR_NODRIVER;
    const bool input = direction == Direction::Input;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = format.nChannels;
    params.sampleFormat = sampleFormat;
    params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    std::unique_ptr<CPortAudioStream> made(
        new CPortAudioStream(std::move(library), direction, ring, format.nBlockAlign));
    const unsigned long period = std::max<unsigned long>(1, format.nSamplesPerSec * kPeriodMs / 1000);
    const PaError error = Pa_OpenStream(&made->m_Stream, input ? &params : nullptr, input ? nullptr : &params,
                                        format.nSamplesPerSec, period, paClipOff | paDitherOff,
                                        &CPortAudioStream::OnAudio, made.get());
    if (error != paNoError) {
        made->m_Stream = nullptr;
        return ToResult(error);
    }
    Pa_SetStreamFinishedCallback(made->m_Stream, &CPortAudioStream::OnFinished);
    stream = std::move(made);
    return S_OK;
}

CPortAudioStream::~CPortAudioStream() {
    if (m_Stream == nullptr)
        return;
    if (Pa_IsStreamStopped(m_Stream) == 0)
        Pa_AbortStream(m_Stream);
    Pa_CloseStream(m_Stream);
}

HRESULT CPortAudioStream::Start() {
    if (Pa_IsStreamStopped(m_Stream) == 0)
        return S_OK;
    return ToResult(Pa_StartStream(m_Stream));
}

HRESULT CPortAudioStream::Stop() {
    if (Pa_IsStreamStopped(m_Stream) == 0)
        Pa_AbortStream(m_Stream);
    return S_OK;
}

// Audio callback (PortAudio's callback thread): no locks, no allocation, no logging. Only copies
// between the stream and the ring, and tells the ring whether PortAudio lost data just before.
int CPortAudioStream::OnAudio(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
    auto* me = static_cast<CPortAudioStream*>(self);
    const std::size_t bytes = frames * me->m_FrameBytes;
    if (me->m_Direction == Direction::Input)
        me->m_Ring.Produce(input, bytes, Health(flags & (paInputOverflow | paInputUnderflow)));
    else
        me->m_Ring.Consume(output, bytes, Health(flags & (paOutputUnderflow | paOutputOverflow)));
    return paContinue;
}

CallbackData CPortAudioStream::Health(PaStreamCallbackFlags lost) {
    return lost != 0 ? CallbackData::Broken : CallbackData::Live;
}

// PortAudio's callback thread, as it ends: no locks, no allocation, no logging. A stream that
// ends while its ring still runs was not stopped by us: the device has gone away.
void CPortAudioStream::OnFinished(void* self) {
    auto* me = static_cast<CPortAudioStream*>(self);
    if (me->m_Ring.Running())
        me->m_Ring.MarkLost();
}
