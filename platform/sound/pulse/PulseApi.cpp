// The table itself is filled here: the names must stay the library's own.
#define QUAVIX_PULSE_NO_FORWARDING 1
#include "platform/sound/pulse/PulseApi.h"

#include "platform/Trace.h"

#if QUAVIX_LOAD_SOUND_AT_RUNTIME
#include "platform/sound/SoundLibrary.h"

#include <mutex>

PulseApi g_PulseApi;

namespace {

#if defined(__APPLE__)
constexpr SoundLibraryFile kLibrary{"pulse", "PulseAudio", "libpulse.0.dylib"};
#else
constexpr SoundLibraryFile kLibrary{"pulse", "PulseAudio", "libpulse.so.0"};
#endif

bool Resolve() {
    void* library = OpenSoundLibrary(kLibrary);
    if (library == nullptr)
        return false;
    PulseApi api;
    bool complete = true;
#define QUAVIX_PULSE_RESOLVE(name) complete &= ResolveSoundFunction(kLibrary, library, #name, api.name);
    QUAVIX_PULSE_FUNCTIONS(QUAVIX_PULSE_RESOLVE)
#undef QUAVIX_PULSE_RESOLVE
    if (complete)
        g_PulseApi = api;
    return complete;
}

} // namespace

bool LoadPulseApi() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = Resolve(); });
    return loaded;
}

#else

bool LoadPulseApi() {
    return true;
}

#endif
