#include "soundfile/SndFileApi.h"

#include <dlfcn.h>

namespace {

constexpr const char* kLibrary = "libsndfile.so.1";

template <typename F>
bool Take(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const CSndFileApi* Load() {
    static CSndFileApi api;
    void* library = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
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
                     Take(library, "sf_read_raw", api.readRaw) && Take(library, "sf_write_raw", api.writeRaw);
    return all ? &api : nullptr; // the library stays mapped for the life of the process
}

} // namespace

const CSndFileApi* SndFile() {
    static const CSndFileApi* const api = Load();
    return api;
}

const char* SndFileMissing() {
    return "libsndfile (libsndfile.so.1) cannot be loaded";
}
