// The table itself is filled here: the names must stay the library's own.
#define QUAVIX_PULSE_NO_FORWARDING 1
#include "platform/sound/pulse/PulseApi.h"

#include "platform/Trace.h"

#if QUAVIX_LOAD_SOUND_AT_RUNTIME
#include <dlfcn.h>

#include <mutex>

PulseApi g_PulseApi;

namespace {

#if defined(__APPLE__)
constexpr const char* kLibrary = "libpulse.0.dylib";
#else
constexpr const char* kLibrary = "libpulse.so.0";
#endif

// The library stays loaded for the life of the process: its threads and callbacks may outlive
// any one user, and unloading it would leave the table pointing nowhere.
bool Resolve() {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        QTRACE("pulse", "PulseAudio: %s not loadable (%s)\n", kLibrary, dlerror());
        return false;
    }
    PulseApi api;
    bool complete = true;
#define QUAVIX_PULSE_RESOLVE(name)                                                                           \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));                                  \
    if (api.name == nullptr) {                                                                               \
        QTRACE("pulse", "PulseAudio: %s lacks %s\n", kLibrary, #name);                                       \
        complete = false;                                                                                    \
    }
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
