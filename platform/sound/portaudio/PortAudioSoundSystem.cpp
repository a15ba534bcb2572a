/*
 * Lists devices under text identifiers and later turns such an identifier back into a device
 * number for a new capture or playback object. Both directions share Enumerate and Resolve, told
 * apart by the input flag. Each object made here shares m_Library, and this shared ownership is
 * what holds off RescanDevices.
 */
#include "platform/sound/portaudio/PortAudioSoundSystem.h"

#include "platform/sound/SoundBackends.h"
#include "platform/sound/portaudio/PortAudioCapture.h"
#include "platform/sound/portaudio/PortAudioPlayback.h"

CPortAudioSoundSystem::CPortAudioSoundSystem(std::shared_ptr<CPortAudioLibrary> library)
    : m_Library(std::move(library)) {}

bool CPortAudioSoundSystem::HasChannels(bool input, PaDeviceIndex index) const {
    return (input ? m_Library->InputChannels(index) : m_Library->OutputChannels(index)) > 0;
}

HRESULT CPortAudioSoundSystem::Enumerate(bool input, const SoundEnumCallback& callback) const {
    if (!m_Library->Ok())
        return DSERR_NODRIVER;
    const PaDeviceIndex fallback = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (fallback != paNoDevice) {
        const std::string label = input ? "Default input (" : "Default output (";
        // The null identifier marks the default entry. A callback that returns false ends the
        // listing, which still counts as success.
        if (!callback(nullptr, label + m_Library->Describe(fallback) + ")"))
            return S_OK;
    }
    for (PaDeviceIndex i = 0; i < m_Library->DeviceCount(); ++i) {
        if (!HasChannels(input, i))
            continue;
        // The description doubles as the identifier, so Find, which compares the same texts, leads
        // back to this index.
        const SoundDeviceId id = m_Library->Describe(i);
        if (!callback(&id, id))
            break;
    }
    return S_OK;
}

PaDeviceIndex CPortAudioSoundSystem::Resolve(bool input, const SoundDeviceId& id) const {
    if (!m_Library->Ok())
        return paNoDevice;
    // An empty identifier selects the default device of the wanted direction.
    const PaDeviceIndex index =
        id.empty() ? (input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice()) : m_Library->Find(id);
    // A device that exists but lacks channels in this direction is refused too, for example an
    // output-only device asked for capture.
    return index != paNoDevice && HasChannels(input, index) ? index : paNoDevice;
}

HRESULT CPortAudioSoundSystem::EnumerateCapture(const SoundEnumCallback& callback) {
    return Enumerate(true, callback);
}

HRESULT CPortAudioSoundSystem::EnumeratePlayback(const SoundEnumCallback& callback) {
    return Enumerate(false, callback);
}

HRESULT CPortAudioSoundSystem::CreateCapture(const SoundDeviceId& id,
                                             std::unique_ptr<ISoundCapture>& capture) {
    const PaDeviceIndex index = Resolve(true, id);
    if (index == paNoDevice)
        return DSERR_NODRIVER;
    capture = std::make_unique<CPortAudioCapture>(m_Library, index);
    return S_OK;
}

HRESULT CPortAudioSoundSystem::CreatePlayback(const SoundDeviceId& id,
                                              std::unique_ptr<ISoundPlayback>& playback) {
    const PaDeviceIndex index = Resolve(false, id);
    if (index == paNoDevice)
        return DSERR_NODRIVER;
    playback = std::make_unique<CPortAudioPlayback>(m_Library, index);
    return S_OK;
}

void CPortAudioSoundSystem::RescanDevices() {
    if (m_Library.use_count() != 1)
        return;
    // The release must come first: Pa_Initialize counts its calls, so opening before it would only
    // raise the count and keep the old list. Open returns an object even when it fails, so
    // m_Library is not left null.
    m_Library.reset(); // terminates PortAudio, so that the next initialisation probes again
    m_Library = CPortAudioLibrary::Open();
}

std::unique_ptr<ISoundSystem> CreatePortAudioSoundSystem() {
    return std::make_unique<CPortAudioSoundSystem>(CPortAudioLibrary::Open());
}
