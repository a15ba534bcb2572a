/*
 * Loads libsndfile at run time and fills one table with its functions. Load does the work, SndFile
 * runs it once and keeps the result, and SndFileOpenPath calls through the table, so it needs a
 * successful SndFile() first.
 */
#include "soundfile/SndFileApi.h"

#include "platform/SharedLibrary.h"
#include "platform/Utf8Path.h"

namespace {

#ifdef _WIN32
// The name libsndfile's own Windows builds give their DLL; found beside the program first.
constexpr const char* kLibrary = "libsndfile-1.dll";
#else
constexpr const char* kLibrary = "libsndfile.so.1";
#endif

const CSndFileApi* Load() {
    // Static, because the pointer handed out must stay valid until the program ends.
    static CSndFileApi api;
    void* library = OpenSharedLibrary(kLibrary);
    if (library == nullptr) {
        return nullptr;
    }
    // All or nothing: a single function that is not found makes the result null, so callers test
    // one pointer and then need no check on each function.
    const bool all =
        TakeSymbol(library, "sf_open", api.open) && TakeSymbol(library, "sf_open_fd", api.openFd) &&
        TakeSymbol(library, "sf_open_virtual", api.openVirtual) &&
        TakeSymbol(library, "sf_close", api.close) && TakeSymbol(library, "sf_readf_int", api.readfInt) &&
        TakeSymbol(library, "sf_readf_float", api.readfFloat) &&
        TakeSymbol(library, "sf_writef_short", api.writefShort) &&
        TakeSymbol(library, "sf_writef_float", api.writefFloat) &&
        TakeSymbol(library, "sf_error", api.error) && TakeSymbol(library, "sf_strerror", api.strerror) &&
        TakeSymbol(library, "sf_command", api.command) &&
        TakeSymbol(library, "sf_format_check", api.formatCheck) &&
        TakeSymbol(library, "sf_readf_double", api.readfDouble) &&
        TakeSymbol(library, "sf_writef_int", api.writefInt) &&
        TakeSymbol(library, "sf_writef_double", api.writefDouble) &&
        TakeSymbol(library, "sf_read_raw", api.readRaw) && TakeSymbol(library, "sf_write_raw", api.writeRaw) &&
        TakeSymbol(library, "sf_get_string", api.getString) && TakeSymbol(library, "sf_set_string", api.setString)
#ifdef _WIN32
        && TakeSymbol(library, "sf_wchar_open", api.wcharOpen)
#endif
        ;
    return all ? &api : nullptr; // the library stays mapped for the life of the process
}

} // namespace

const CSndFileApi* SndFile() {
    // A failed load is kept too: later calls get the same null and do not look for the library
    // again.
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
