// The table itself is filled here: the names must stay the library's own.
#define QUAVIX_PORTAUDIO_NO_FORWARDING 1
#include "platform/sound/portaudio/PortAudioApi.h"

#include "platform/Trace.h"

#if QUAVIX_LOAD_SOUND_AT_RUNTIME
#include "platform/sound/SoundLibrary.h"

PortAudioApi g_PortAudioApi;

namespace {

#if defined(__APPLE__)
constexpr SoundLibraryFile kLibrary{"portaudio", "PortAudio", "libportaudio.2.dylib"};
#else
constexpr SoundLibraryFile kLibrary{"portaudio", "PortAudio", "libportaudio.so.2"};
#endif

// A function of a library that is already in the process (never loads one), or null.
void* LoadedFunction(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    return handle ? dlsym(handle, name) : nullptr;
}

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

} // namespace

bool LoadPortAudioApi() {
    return QUAVIX_LOAD_SOUND_FUNCTIONS(kLibrary, g_PortAudioApi, QUAVIX_PORTAUDIO_FUNCTIONS);
}

void SetAlsaJackQuiet(bool quiet) {
#if defined(__linux__)
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using JackHandler = void (*)(const char*);
    // Null gives each library its default reporting back.
    if (auto* set = reinterpret_cast<int (*)(AlsaHandler)>(
            LoadedFunction("libasound.so.2", "snd_lib_error_set_handler")))
        set(quiet ? &QuietAlsa : nullptr);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto* set = reinterpret_cast<void (*)(JackHandler)>(LoadedFunction("libjack.so.0", name)))
            set(quiet ? &QuietJack : nullptr);
    }
#else
    (void)quiet;
#endif
}

#else

bool LoadPortAudioApi() {
    return true;
}

// Linked directly, as on Windows, where neither ALSA nor JACK report on their own.
void SetAlsaJackQuiet(bool) {}

#endif
