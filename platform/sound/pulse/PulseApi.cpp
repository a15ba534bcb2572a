// The table itself is filled here: the names must stay the library's own.
#define QUAVIX_PULSE_NO_FORWARDING 1
#include "platform/sound/pulse/PulseApi.h"

#include "platform/Trace.h"

#if QUAVIX_LOAD_SOUND_AT_RUNTIME
#include "platform/sound/SoundLibrary.h"

PulseApi g_PulseApi;

namespace {

#if defined(__APPLE__)
constexpr SoundLibraryFile kLibrary{"pulse", "PulseAudio", "libpulse.0.dylib"};
#else
constexpr SoundLibraryFile kLibrary{"pulse", "PulseAudio", "libpulse.so.0"};
#endif

} // namespace

bool LoadPulseApi() {
    return LoadSoundLibrary(kLibrary, g_PulseApi, [](void* handle, PulseApi& api) {
        int missing = 0;
#define QUAVIX_PULSE_RESOLVE(name) missing += ResolveSoundFunction(kLibrary, handle, #name, api.name) ? 0 : 1;
        QUAVIX_PULSE_FUNCTIONS(QUAVIX_PULSE_RESOLVE)
#undef QUAVIX_PULSE_RESOLVE
        return missing == 0;
    });
}

#else

bool LoadPulseApi() {
    return true;
}

#endif
