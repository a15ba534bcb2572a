#pragma once
// The per-sample work of the key validator, laid out for the vector units: channel mixing to
// single-precision samples, and the eight tone recurrences of up to eight sub-blocks side by
// side (independent recurrences keep the vector units busy where one sub-block alone would
// wait on its own results). AVX2 with fused multiply-add where the processor has both, else
// the build's baseline; the two differ only in rounding.
// Any thread; no allocation, no lock.
#include <cstdint>

// Sub-blocks that one pass of the kernel filters side by side.
constexpr int kSubBlocksPerPass = 4;

// The recurrence states of a group of sub-blocks: s1 the latest output, s2 the one before.
struct CToneStates {
    float s1[kSubBlocksPerPass][8];
    float s2[kSubBlocksPerPass][8];
    float energy[kSubBlocksPerPass]; // sum of squares of each sub-block
    float sum[kSubBlocksPerPass];    // sum of each sub-block's samples
};

// Takes blocks (1..kSubBlocksPerPass) consecutive sub-blocks of n samples each from x through
// the recurrences t = (x - s2) + coef * s1, from zero states, into out.
void FilterToneBlocks(const float* x, int n, int blocks, const float* coef, CToneStates& out);

// Mixes count frames of interleaved signed 16-bit stereo by the channel mode (0 left + right,
// 1 left, 2 right, 3 left - right; others as 0), divided by 32767.
void MixToFloat(const unsigned char* frames, int count, int mode, float* out);
