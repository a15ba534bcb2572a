#include "platform/sound/portaudio/PortAudioLibrary.h"

#include "platform/Trace.h"

#include <algorithm>

#if QUAVIX_QUIET_ALSA
#include <alsa/asoundlib.h>
#endif
#if QUAVIX_QUIET_JACK
#include <jack/jack.h>
#endif

namespace {

#if QUAVIX_QUIET_ALSA
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#if QUAVIX_QUIET_JACK
void QuietJack(const char*) {}
#endif

// Silences ALSA and JACK only for the probing; their default reporting comes back afterwards.
PaError QuietInitialize() {
#if QUAVIX_QUIET_ALSA
    snd_lib_error_set_handler(&QuietAlsa);
#endif
#if QUAVIX_QUIET_JACK
    jack_set_error_function(&QuietJack);
    jack_set_info_function(&QuietJack);
#endif
    const PaError error = Pa_Initialize();
#if QUAVIX_QUIET_JACK
    jack_set_error_function(nullptr);
    jack_set_info_function(nullptr);
#endif
#if QUAVIX_QUIET_ALSA
    snd_lib_error_set_handler(nullptr);
#endif
    return error;
}

} // namespace

std::shared_ptr<CPortAudioLibrary> CPortAudioLibrary::Open() {
    std::shared_ptr<CPortAudioLibrary> library(new CPortAudioLibrary());
    const PaError error = QuietInitialize();
    library->m_Ok = error == paNoError;
    if (!library->m_Ok)
        QTRACE("portaudio", "PortAudio: Pa_Initialize failed (%s)\n", Pa_GetErrorText(error));
    return library;
}

CPortAudioLibrary::~CPortAudioLibrary() {
    if (m_Ok)
        Pa_Terminate();
}

int CPortAudioLibrary::DeviceCount() const {
    return m_Ok ? std::max(0, static_cast<int>(Pa_GetDeviceCount())) : 0;
}

std::string CPortAudioLibrary::PlainDescription(PaDeviceIndex index) const {
    const PaDeviceInfo* device = Pa_GetDeviceInfo(index);
    if (device == nullptr)
        return {};
    const PaHostApiInfo* host = Pa_GetHostApiInfo(device->hostApi);
    return std::string(device->name ? device->name : "") + " (" + (host && host->name ? host->name : "") +
           ")";
}

std::string CPortAudioLibrary::Describe(PaDeviceIndex index) const {
    const std::string plain = PlainDescription(index);
    int earlier = 0;
    for (PaDeviceIndex i = 0; i < index; ++i) {
        if (PlainDescription(i) == plain)
            ++earlier;
    }
    return earlier == 0 ? plain : plain + " #" + std::to_string(earlier + 1);
}

PaDeviceIndex CPortAudioLibrary::Find(const std::string& description) const {
    for (PaDeviceIndex i = 0; i < DeviceCount(); ++i) {
        if (Describe(i) == description)
            return i;
    }
    return paNoDevice;
}

int CPortAudioLibrary::InputChannels(PaDeviceIndex index) const {
    const PaDeviceInfo* device = m_Ok ? Pa_GetDeviceInfo(index) : nullptr;
    return device ? device->maxInputChannels : 0;
}

int CPortAudioLibrary::OutputChannels(PaDeviceIndex index) const {
    const PaDeviceInfo* device = m_Ok ? Pa_GetDeviceInfo(index) : nullptr;
    return device ? device->maxOutputChannels : 0;
}
