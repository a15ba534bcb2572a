/*
 * Ties PortAudio's initialisation to the lifetime of one shared object and turns its device list
 * into text descriptions and back. Open returns an object even on failure; m_Ok then makes the
 * list look empty and keeps the destructor from terminating what never started.
 */
#include "platform/sound/portaudio/PortAudioLibrary.h"

#include "platform/Trace.h"

#include <algorithm>

namespace {

// Silences ALSA and JACK only for the probing; their default reporting comes back afterwards.
PaError QuietInitialize() {
    SetAlsaJackQuiet(true);
    const PaError error = Pa_Initialize();
    SetAlsaJackQuiet(false);
    return error;
}

} // namespace

std::shared_ptr<CPortAudioLibrary> CPortAudioLibrary::Open() {
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<CPortAudioLibrary> library(new CPortAudioLibrary());
    // Without the library the system simply has no device; the loader has said why.
    if (!LoadPortAudioApi())
        return library;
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
    // Pa_GetDeviceCount reports errors as negative numbers; clamped to 0, they end the loops over
    // devices at once.
    return m_Ok ? std::max(0, static_cast<int>(Pa_GetDeviceCount())) : 0;
}

// Needs a successful Open, as m_Ok is not tested here. An unknown index gives an empty string.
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
    // Counts equal descriptions at lower indexes: of three identical devices the first keeps the
    // plain text, the second has earlier == 1 and gets " #2", the third " #3".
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

// 0 also stands for an unknown index or a failed initialisation.
int CPortAudioLibrary::InputChannels(PaDeviceIndex index) const {
    const PaDeviceInfo* device = m_Ok ? Pa_GetDeviceInfo(index) : nullptr;
    return device ? device->maxInputChannels : 0;
}

int CPortAudioLibrary::OutputChannels(PaDeviceIndex index) const {
    const PaDeviceInfo* device = m_Ok ? Pa_GetDeviceInfo(index) : nullptr;
    return device ? device->maxOutputChannels : 0;
}
