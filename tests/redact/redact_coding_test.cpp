// The fill in every coding: G.711 through the project's own tables, so that a decoded value
// encodes back to a code of the same value, and silence decodes to the coding's zero.
#include "redact/SampleCoding.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Compares decoded values rather than codes, because two codes can share one value: mu-law 0x7F
// and 0xFF both decode to 0.
TEST(SampleCoding, G711ValuesEncodeBackExactly) {
    // An int counter, since an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        std::uint8_t mu = 0;
        std::uint8_t a = 0;
        EncodeSample(SampleCoding::Mulaw, MulawToLinear(c) / 32767.0, &mu);
        EncodeSample(SampleCoding::Alaw, AlawToLinear(c) / 32767.0, &a);
        EXPECT_EQ(MulawToLinear(mu), MulawToLinear(c)) << "mu-law code " << code;
        EXPECT_EQ(AlawToLinear(a), AlawToLinear(c)) << "A-law code " << code;
    }
}

TEST(SampleCoding, SilenceAndFullScaleInEveryCoding) {
    for (SampleCoding coding : {SampleCoding::S16le, SampleCoding::S16be, SampleCoding::U8, SampleCoding::S8,
                                SampleCoding::Mulaw, SampleCoding::Alaw, SampleCoding::F32le}) {
        const RawFormat format = coding == SampleCoding::S16be ? RawFormat::S16be
                                 : coding == SampleCoding::U8  ? RawFormat::U8
                                 : coding == SampleCoding::S8  ? RawFormat::S8
                                 : coding == SampleCoding::Mulaw ? RawFormat::Mulaw
                                 : coding == SampleCoding::Alaw  ? RawFormat::Alaw
                                 : coding == SampleCoding::F32le ? RawFormat::F32le
                                                                 : RawFormat::S16le;
        // Catches a coding that the chain above does not map and that fell through to S16le.
        ASSERT_EQ(CodingOf(format), coding);
        std::uint8_t bytes[8] = {};
        // Starts at 1 so that a decode which writes nothing fails the zero check, except for A-law
        // with its wider limit.
        std::int16_t value = 1;
        EncodeSample(coding, 0.0, bytes);
        DecodeRawSamples(format, bytes, &value, 1);
        // A-law has no code for zero; its smallest values are 8 and -8.
        EXPECT_LE(std::abs(value), coding == SampleCoding::Alaw ? 8 : 0) << static_cast<int>(coding);
        EncodeSample(coding, -2.0, bytes); // clipped
        DecodeRawSamples(format, bytes, &value, 1);
        // The limit has to suit the coding with the shortest reach: A-law gets down to -32256,
        // mu-law only to -32124.
        EXPECT_LE(value, -32124) << static_cast<int>(coding); // mu-law's most negative value
    }
    std::uint8_t wide[8];
    EncodeSample(SampleCoding::Int32, 0.5, wide);
    std::int32_t i = 0;
    std::memcpy(&i, wide, 4);
    // Half of 2147483648 is 1073741824 and half of 2147483647 is 1073741823.5, so the tolerance of
    // 1 accepts either scale and either rounding.
    EXPECT_NEAR(i, 1073741824, 1);
    EncodeSample(SampleCoding::Double, 0.25, wide);
    double d = 0;
    std::memcpy(&d, wide, 8);
    // 0.25 is exact in binary, so plain equality holds.
    EXPECT_EQ(d, 0.25);
}

} // namespace
