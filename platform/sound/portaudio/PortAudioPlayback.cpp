/*
 * Checks wave formats against one output device and builds sound buffers whose streams play on it.
 * CreateSoundBuffer supplies a format check and a stream opener, each bound to the library and the
 * device, and the shared backend code builds the buffer from them.
 */
#include "platform/sound/portaudio/PortAudioPlayback.h"

#include "platform/sound/BackendBuffers.h"
#include "platform/sound/portaudio/PortAudioStream.h"

CPortAudioPlayback::CPortAudioPlayback(std::shared_ptr<CPortAudioLibrary> library, PaDeviceIndex device)
    : m_Library(std::move(library)), m_Device(device) {}

HRESULT CPortAudioPlayback::SetCooperativeLevel(CWnd*, std::uint32_t) {
    return S_OK;
}

HRESULT CPortAudioPlayback::CanPlay(const CPortAudioLibrary& library, PaDeviceIndex device,
                                    const WAVEFORMATEX& format) {
    const PaDeviceInfo* info = library.Ok() ? Pa_GetDeviceInfo(device) : nullptr;
    // No device information means no usable device, so this is reported apart from a refused
    // format.
    if (info == nullptr)
        return DSERR_NODRIVER;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = format.nChannels;
    params.sampleFormat = CPortAudioStream::ToSampleFormat(format);
    params.suggestedLatency = info->defaultLowOutputLatency;
    // 0 marks a wave format without a PortAudio counterpart; PortAudio is not asked about it.
    if (params.sampleFormat == 0)
        return DSERR_BADFORMAT;
    // The null input parameters ask about output alone. Any PortAudio error, whatever its cause,
    // comes back as DSERR_BADFORMAT.
    return Pa_IsFormatSupported(nullptr, &params, format.nSamplesPerSec) == paFormatIsSupported
               ? S_OK
               : DSERR_BADFORMAT;
}

HRESULT CPortAudioPlayback::CreateSoundBuffer(const DSBUFFERDESC& desc,
                                              std::unique_ptr<ISoundBuffer>& buffer) {
    // The primary buffer may outlive this object: it keeps the library itself.
    const auto canPlay = [library = m_Library, device = m_Device](const WAVEFORMATEX& format) {
        return CanPlay(*library, device, format);
    };
    return CreateBackendSoundBuffer(
        desc, canPlay, OpenStreamWith<CPortAudioStream>(m_Library, CPortAudioStream::Direction::Output, m_Device),
        buffer);
}
