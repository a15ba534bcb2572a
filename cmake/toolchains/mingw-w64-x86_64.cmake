# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC, the posix thread model: the win32
# model has no std::thread). Programs run at build and test time through wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUAVIX_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUAVIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUAVIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUAVIX_MINGW_TRIPLET}-windres)

# Libraries cross-built for this target (GoogleTest, libsndfile, PortAudio: scripts/windows-deps.sh
# prints their prefix) are found under these prefixes only, never in the build machine's own
# folders. The prefix comes as QUAVIX_WINDOWS_DEPS, a cache entry or an environment variable.
if(NOT QUAVIX_WINDOWS_DEPS AND DEFINED ENV{QUAVIX_WINDOWS_DEPS})
  set(QUAVIX_WINDOWS_DEPS "$ENV{QUAVIX_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built libraries")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUAVIX_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${QUAVIX_MINGW_TRIPLET} ${QUAVIX_WINDOWS_DEPS})
# pkg-config (PortAudio's portaudio-2.0.pc) looks in the prefix alone.
if(QUAVIX_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${QUAVIX_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread go into each program and DLL: nothing but the project's
# own DLLs has to be copied beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUAVIX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(QUAVIX_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUAVIX_WINE64})
  endif()
endif()
