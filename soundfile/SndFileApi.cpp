#include "soundfile/SndFileApi.h"

#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32
// The name libsndfile's own Windows builds give their DLL; found beside the program first.
constexpr const char* kLibrary = "libsndfile-1.dll";

void* OpenLibrary() {
    return reinterpret_cast<void*>(LoadLibraryA(kLibrary));
}

void* Symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
constexpr const char* kLibrary = "libsndfile.so.1";

void* OpenLibrary() {
    return dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
}

void* Symbol(void* library, const char* name) {
    return dlsym(library, name);
}
#endif

template <typename F>
bool Take(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(Symbol(library, name));
    return function != nullptr;
}

const CSndFileApi* Load() {
    static CSndFileApi api;
    void* library = OpenLibrary();
    if (library == nullptr) {
        return nullptr;
    }
    const bool all = Take(library, "sf_open", api.open) && Take(library, "sf_open_fd", api.openFd) &&
                     Take(library, "sf_open_virtual", api.openVirtual) &&
                     Take(library, "sf_close", api.close) && Take(library, "sf_readf_int", api.readfInt) &&
                     Take(library, "sf_readf_float", api.readfFloat) &&
                     Take(library, "sf_writef_short", api.writefShort) &&
                     Take(library, "sf_writef_float", api.writefFloat) && Take(library, "sf_error", api.error) &&
                     Take(library, "sf_strerror", api.strerror) && Take(library, "sf_command", api.command) &&
                     Take(library, "sf_format_check", api.formatCheck) &&
                     Take(library, "sf_readf_double", api.readfDouble) &&
                     Take(library, "sf_writef_int", api.writefInt) &&
                     Take(library, "sf_writef_double", api.writefDouble) &&
                     Take(library, "sf_read_raw", api.readRaw) && Take(library, "sf_write_raw", api.writeRaw)
#ifdef _WIN32
                     && Take(library, "sf_wchar_open", api.wcharOpen)
#endif
        ;
    return all ? &api : nullptr; // the library stays mapped for the life of the process
}

} // namespace

const CSndFileApi* SndFile() {
    static const CSndFileApi* const api = Load();
    return api;
}

const char* SndFileMissing() {
#ifdef _WIN32
    return "libsndfile (libsndfile-1.dll) cannot be loaded";
#else
    return "libsndfile (libsndfile.so.1) cannot be loaded";
#endif
}

SNDFILE* SndFileOpenPath(const std::string& path, int mode, SF_INFO* info) {
#ifdef _WIN32
    return SndFile()->wcharOpen(Utf8Path(path).c_str(), mode, info);
#else
    return SndFile()->open(path.c_str(), mode, info);
#endif
}
