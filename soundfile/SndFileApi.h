#pragma once
// libsndfile, opened on first use: a program that reads only plain PCM WAV (which goes through
// the project's own reader) never maps libsndfile and its codec libraries, which would cost
// every start-up a few milliseconds.
//
// Threads: any thread; the first use opens the library once (a function-local static).
#include <sndfile.h>

#include <string>

struct CSndFileApi {
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_open_fd) openFd = nullptr;
    decltype(&::sf_open_virtual) openVirtual = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_readf_int) readfInt = nullptr;
    decltype(&::sf_readf_float) readfFloat = nullptr;
    decltype(&::sf_writef_short) writefShort = nullptr;
    decltype(&::sf_writef_float) writefFloat = nullptr;
    decltype(&::sf_error) error = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    decltype(&::sf_command) command = nullptr;
    decltype(&::sf_format_check) formatCheck = nullptr;
    // Full-width copies (the redactor writes back what it read, sample for sample).
    decltype(&::sf_readf_double) readfDouble = nullptr;
    decltype(&::sf_writef_int) writefInt = nullptr;
    decltype(&::sf_writef_double) writefDouble = nullptr;
    decltype(&::sf_read_raw) readRaw = nullptr;
    decltype(&::sf_write_raw) writeRaw = nullptr;
    // What a file says beside its samples (title, artist, comment...), kept by the redactor.
    decltype(&::sf_get_string) getString = nullptr;
    decltype(&::sf_set_string) setString = nullptr;
#ifdef _WIN32
    decltype(&::sf_wchar_open) wcharOpen = nullptr; // paths in UTF-16, as Windows names files
#endif
};

// The library's functions, or null when it cannot be loaded.
const CSndFileApi* SndFile();
// Why SndFile() is null, in a few words.
const char* SndFileMissing();
// sf_open of a UTF-8 path (on Windows through sf_wchar_open, so that any name opens, not only
// those of the local code page). SndFile() must not be null. Any thread.
SNDFILE* SndFileOpenPath(const std::string& path, int mode, SF_INFO* info);
