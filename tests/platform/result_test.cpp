/*
 * Checks the text that DXGetErrorString gives for result codes. One test walks a table of codes
 * and expected strings; the other pins a few constants to literal numbers, because a table that
 * names codes by those same constants would not notice a changed value.
 */
#include "platform/Result.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    // Only the number reaches the lookup, so rows with equal codes must expect the same text:
    // DSERR_GENERIC and E_FAIL are both 0x80004005.
    HRESULT code;
    const char* name;
};

// Every code of the result table, including the sound-service aliases of general codes, which
// read under their general name.
const NameCase kNameCases[] = {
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
    {DSERR_INVALIDPARAM, "E_INVALIDARG"},
    {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
    {DSERR_GENERIC, "E_FAIL"},
    {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
    {DSERR_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
    {DSERR_UNSUPPORTED, "E_NOTIMPL"},
    {DSERR_NODRIVER, "DSERR_NODRIVER"},
    {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED"},
    {DSERR_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
    {DSERR_OTHERAPPHASPRIO, "DSERR_OTHERAPPHASPRIO"},
    {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
    {DSERR_NOINTERFACE, "E_NOINTERFACE"},
    {DSERR_ACCESSDENIED, "E_ACCESSDENIED"},
    {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMALL"},
    // Unnamed codes show their value, negative or not.
    {QUAVIX_HR(0x88780999), "0x88780999"},
    {QUAVIX_HR(0x80000000), "0x80000000"},
    {2, "0x00000002"},
    {QUAVIX_HR(0xFFFFFFFF), "0xFFFFFFFF"},
};

TEST(ResultTest, EveryCodeHasItsName) {
    for (const auto& c : kNameCases) {
        // A mismatch does not end the loop, so one run reports each wrong row. The code prints as
        // a signed decimal: E_FAIL shows as -2147467259.
        EXPECT_EQ(DXGetErrorString(c.code), c.name) << "code " << c.code;
    }
}

TEST(ResultTest, SoundServiceCodesKeepTheirStandardValues) {
    // HRESULT is signed; the cast lets it compare with an unsigned literal. The low 16 bits hold
    // the error number, here 0x64, or 100.
    EXPECT_EQ(static_cast<std::uint32_t>(DSERR_BADFORMAT), 0x88780064u);
    EXPECT_EQ(static_cast<std::uint32_t>(DSERR_BUFFERLOST), 0x88780096u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_TRUE(FAILED(DSERR_NODRIVER));
    // S_FALSE is 1: success means not negative, rather than equal to S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

} // namespace
