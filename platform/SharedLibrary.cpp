/*
 * Passes open and lookup straight to the system's loader, whose null result marks a failure.
 */
#include "platform/SharedLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifdef _WIN32
void* OpenSharedLibrary(const char* file) {
    return reinterpret_cast<void*>(LoadLibraryA(file));
}

void* SharedLibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
void* OpenSharedLibrary(const char* file) {
    // RTLD_LOCAL keeps this library's symbols from resolving references in libraries loaded later.
    return dlopen(file, RTLD_LAZY | RTLD_LOCAL);
}

void* SharedLibrarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}
#endif
