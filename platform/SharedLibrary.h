#pragma once
// A library opened at run time by its file name (dlopen, LoadLibrary on Windows), for the
// readers that load theirs on first use so that a program which never needs it never maps it.
// The library stays mapped for the life of the process: nothing here closes it.
//
// Threads: any thread; callers open once (under a function-local static) and only read after.

// The library, or null when it cannot be loaded.
void* OpenSharedLibrary(const char* file);
// The library's function of that name, or null.
void* SharedLibrarySymbol(void* library, const char* name);

// Points function at the library's function of that name; false when the library lacks it.
template <typename F> bool TakeSymbol(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(SharedLibrarySymbol(library, name));
    return function != nullptr;
}
