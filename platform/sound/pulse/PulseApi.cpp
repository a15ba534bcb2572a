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
    return QUAVIX_LOAD_SOUND_FUNCTIONS(kLibrary, g_PulseApi, QUAVIX_PULSE_FUNCTIONS);
}

#else

bool LoadPulseApi() {
    return true;
}

#endif
