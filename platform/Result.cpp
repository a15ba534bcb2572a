/*
 * Turns a result code into text by searching a constant table from the top, with hex as the
 * fallback. The search stops at the first match, so a second name for the same code would never be
 * returned. A compile-time check therefore keeps repeated codes out of the table.
 */
#include "platform/Result.h"

#include <cstdio>

namespace {

struct NamedCode {
    HRESULT code;
    const char* name;
};

// Codes that two names share (DSERR_INVALIDPARAM is E_INVALIDARG, ...) appear once, under their
// general name; the sound-service names are listed for the values only the sound service has.
constexpr NamedCode kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
    {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
    {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
    {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
    {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
    {DSERR_NODRIVER, "DSERR_NODRIVER"},
    {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED"},
    {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
    {DSERR_OTHERAPPHASPRIO, "DSERR_OTHERAPPHASPRIO"},
    {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
    {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMALL"},
};

constexpr bool AllCodesDistinct() {
    constexpr auto count = sizeof(kNames) / sizeof(kNames[0]);
    for (std::size_t i = 0; i < count; ++i) {
        // Starting at i + 1 compares each pair once and no entry with itself.
        for (std::size_t j = i + 1; j < count; ++j) {
            if (kNames[i].code == kNames[j].code) {
                return false;
            }
        }
    }
    return true;
}
// Adding an alias such as DSERR_GENERIC, which equals E_FAIL, stops the build here.
static_assert(AllCodesDistinct(), "each code has exactly one name");

} // namespace

std::string DXGetErrorString(HRESULT hr) {
    for (const auto& entry : kNames) {
        if (entry.code == hr) {
            return entry.name;
        }
    }
    char text[16];
    // The unsigned 32-bit cast keeps a negative code at eight digits: -1 gives 0xFFFFFFFF, ten
    // characters plus the terminator, which fits in text.
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return text;
}
