#pragma once
// What the device backends share in opening their sound library at run time: the library opened
// once for the life of the process, and its functions resolved by name into the backend's table.
// Only for builds that load the sound libraries at run time (QUAVIX_LOAD_SOUND_AT_RUNTIME).
#include "platform/Trace.h"

#include <dlfcn.h>

#include <mutex>

// The library file of one backend and the names its trace lines use.
struct SoundLibraryFile {
    const char* traceSource; // "pulse", "portaudio"
    const char* label;       // "PulseAudio", "PortAudio"
    const char* file;        // the file name dlopen looks for
};

// Opens the library; null, with a trace line, when it cannot be loaded. The library stays loaded
// for the life of the process: its threads and callbacks may outlive any one user, and unloading
// it would leave the table pointing nowhere. Any thread, under the backend's once-flag.
inline void* OpenSoundLibrary(const SoundLibraryFile& library) {
    void* handle = dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        QTRACE(library.traceSource, "%s: %s not loadable (%s)\n", library.label, library.file, dlerror());
    }
    return handle;
}

// Points function at the library's function of that name; false, with a trace line, when the
// library lacks it. Any thread, under the backend's once-flag.
template <class Function>
bool ResolveSoundFunction(const SoundLibraryFile& library, void* handle, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(dlsym(handle, name));
    if (function == nullptr) {
        QTRACE(library.traceSource, "%s: %s lacks %s\n", library.label, library.file, name);
        return false;
    }
    return true;
}

// Opens the library and fills table through resolveAll(handle, table), once per process and
// table; true when every function was found (the table is then complete and only read from here
// on), false with trace lines otherwise (the table stays empty). Any thread: the first call takes
// a once-flag, later ones only read it.
template <class Api, class ResolveAll>
bool LoadSoundLibrary(const SoundLibraryFile& library, Api& table, ResolveAll resolveAll) {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [&] {
        void* handle = OpenSoundLibrary(library);
        Api resolved;
        loaded = handle != nullptr && resolveAll(handle, resolved);
        if (loaded)
            table = resolved;
    });
    return loaded;
}

// One entry of a backend's function list (an X-macro list of names), resolved into api by the
// lambda that QUAVIX_LOAD_SOUND_FUNCTIONS makes.
#define QUAVIX_RESOLVE_SOUND_FUNCTION(name) \
    missing += ResolveSoundFunction(library, handle, #name, api.name) ? 0 : 1;

// Loads library into table once and resolves every function that list names: the body of a
// backend's Load...Api. true when none is missing.
#define QUAVIX_LOAD_SOUND_FUNCTIONS(libraryFile, table, list)                 \
    LoadSoundLibrary(libraryFile, table, [](void* handle, auto& api) {        \
        const SoundLibraryFile& library = libraryFile;                        \
        int missing = 0;                                                      \
        list(QUAVIX_RESOLVE_SOUND_FUNCTION) return missing == 0;              \
    })
