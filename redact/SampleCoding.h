#pragma once
// How one sample is stored where the masker writes: the bytes of a raw stream or of a WAV's
// data chunk, or the full-width values libsndfile reads and writes. The masker only ever
// writes fill values; every other sample is passed on as it came.
//
// Any thread; the G.711 tables are built once on first use.
#include "soundfile/RawSource.h"

#include <cstddef>
#include <cstdint>

enum class SampleCoding {
    S16le, S16be, U8, S8, Mulaw, Alaw, F32le, // bytes as in a file or stream
    Int32, Float, Double                      // libsndfile's full-width values, in host order
};

SampleCoding CodingOf(RawFormat format);
std::size_t SampleBytes(SampleCoding coding);
// Stores value (full scale 1.0, clipped) in the coding: G.711 takes the code whose standard
// value is nearest, so that silence is a code that decodes to 0 (A-law: to 8, its smallest).
void EncodeSample(SampleCoding coding, double value, std::uint8_t* out);
