#pragma once
// Result codes: a signed 32-bit code, negative for failure. The values are the standard Windows
// ones, so traces and error titles read the same on every platform. The names are the project's
// own on every platform: a source file that also needs <windows.h> includes it after this header
// (its macros then stand for the same values).
#include <cstdint>
#include <string>

#ifdef _WIN32
using HRESULT = long; // 32 bits there, and the very type <winnt.h> declares, so both may meet
#else
using HRESULT = std::int32_t;
#endif

#define QUAVIX_HR(x) static_cast<HRESULT>(static_cast<std::uint32_t>(x))

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = QUAVIX_HR(0x80004005);
inline constexpr HRESULT E_INVALIDARG = QUAVIX_HR(0x80070057);
inline constexpr HRESULT E_NOTIMPL = QUAVIX_HR(0x80004001);
inline constexpr HRESULT E_OUTOFMEMORY = QUAVIX_HR(0x8007000E);
inline constexpr HRESULT E_NOINTERFACE = QUAVIX_HR(0x80004002);
inline constexpr HRESULT E_ACCESSDENIED = QUAVIX_HR(0x80070005);
inline constexpr HRESULT CO_E_NOTINITIALIZED = QUAVIX_HR(0x800401F0);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = QUAVIX_HR(0x80040110);

// Sound-service codes, with the values of the Windows sound API's DSERR_ codes.
inline constexpr HRESULT DSERR_ALLOCATED = QUAVIX_HR(0x8878000A);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = QUAVIX_HR(0x8878001E);
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_INVALIDCALL = QUAVIX_HR(0x88780032);
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = QUAVIX_HR(0x88780046);
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_BADFORMAT = QUAVIX_HR(0x88780064);
inline constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DSERR_NODRIVER = QUAVIX_HR(0x88780078);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = QUAVIX_HR(0x88780082);
inline constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
inline constexpr HRESULT DSERR_BUFFERLOST = QUAVIX_HR(0x88780096);
inline constexpr HRESULT DSERR_OTHERAPPHASPRIO = QUAVIX_HR(0x887800A0);
inline constexpr HRESULT DSERR_UNINITIALIZED = QUAVIX_HR(0x887800AA);
inline constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DSERR_ACCESSDENIED = E_ACCESSDENIED;
inline constexpr HRESULT DSERR_BUFFERTOOSMALL = QUAVIX_HR(0x887800B4);

inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}

// The symbolic name of a code ("DSERR_BADFORMAT", "E_FAIL", "S_OK"); a code without a name
// gets its value in hex ("0x88780999"). Any thread.
std::string DXGetErrorString(HRESULT hr);
