#include "platform/sound/portaudio/PortAudioPlayback.h"

#include "platform/sound/PrimarySoundBuffer.h"
#include "platform/sound/RingPlaybackBuffer.h"
#include "platform/sound/SoundFormatCheck.h"
#include "platform/sound/portaudio/PortAudioStream.h"

CPortAudioPlayback::CPortAudioPlayback(std::shared_ptr<CPortAudioLibrary> library, PaDeviceIndex device)
    : m_Library(std::move(library)), m_Device(device) {}

HRESULT CPortAudioPlayback::SetCooperativeLevel(CWnd*, std::uint32_t) {
    return S_OK;
}

HRESULT CPortAudioPlayback::CanPlay(const CPortAudioLibrary& library, PaDeviceIndex device,
                                    const WAVEFORMATEX& format) {
    const PaDeviceInfo* info = library.Ok() ? Pa_GetDeviceInfo(device) : nullptr;
    if (info == nullptr)
        return DSERR_NODRIVER;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = format.nChannels;
    params.sampleFormat = CPortAudioStream::ToSampleFormat(format);
    params.suggestedLatency = info->defaultLowOutputLatency;
    if (params.sampleFormat == 0)
        return DSERR_BADFORMAT;
    return Pa_IsFormatSupported(nullptr, &params, format.nSamplesPerSec) == paFormatIsSupported
               ? S_OK
               : DSERR_BADFORMAT;
}

HRESULT CPortAudioPlayback::CreateSoundBuffer(const DSBUFFERDESC& desc,
                                              std::unique_ptr<ISoundBuffer>& buffer) {
    HRESULT hr = CheckPlaybackDesc(desc);
    if (FAILED(hr))
        return hr;
    if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
        // The primary buffer may outlive this object: it keeps the library itself.
        buffer = std::make_unique<CPrimarySoundBuffer>(
            [library = m_Library, device = m_Device](const WAVEFORMATEX& format) {
                return CanPlay(*library, device, format);
            });
        return S_OK;
    }
    return CRingPlaybackBuffer::Create(
        desc,
        [this](const WAVEFORMATEX& format, CSoundRing& ring, std::unique_ptr<ISoundStream>& stream) {
            std::unique_ptr<CPortAudioStream> made;
            const HRESULT opened =
                CPortAudioStream::Create(m_Library, CPortAudioStream::Direction::Output, m_Device, format, ring, made);
            stream = std::move(made);
            return opened;
        },
        buffer);
}
