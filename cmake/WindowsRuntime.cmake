# Windows: the DLLs of the cross-built libraries (QUAVIX_WINDOWS_DEPS, made by
# scripts/windows-deps.sh) copied beside the programs and the tests, since Windows finds a
# program's DLLs in the program's folder; wine finds them there too. PortAudio's is linked,
# libsndfile's is opened on first use (soundfile/SndFileApi.cpp).
set(QUAVIX_WINDOWS_DLLS "")
if(QUAVIX_WINDOWS_DEPS)
  file(GLOB QUAVIX_WINDOWS_DLLS ${QUAVIX_WINDOWS_DEPS}/bin/*.dll)
  file(COPY ${QUAVIX_WINDOWS_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endif()
