#pragma once
// The per-sample work of the detector, laid out for the vector units: channel mixing of a run
// of frames, and the 24 Goertzel recurrences of the three banks over a run of samples.
//
// Every kernel does the same double operations in the same order as CInGoerzel::GoertzelStep
// (product, then subtraction, then addition, never fused), so every kernel gives
// bit-identical states; they differ only in how many lanes one instruction carries.
#include "detector/FilterBank.h"

#include <cstdint>

enum class BankKernel {
    Auto,     // the fastest kernel this processor runs
    Plain,    // one sample at a time through GoertzelStep: the reference
    Baseline, // runs of samples, vectorised for the build's baseline instruction set
    Avx2,     // runs of samples on 256-bit vectors (x86-64 with AVX2 only)
};

// Any thread. Auto, Plain and Baseline are always available.
bool BankKernelAvailable(BankKernel kernel);
// Any thread: what Auto stands for here (Avx2 where available, else Baseline); others as given.
BankKernel ResolveBankKernel(BankKernel kernel);
// Any thread: "auto", "plain", "baseline", "avx2".
const char* BankKernelName(BankKernel kernel);

// Mixes count frames of interleaved signed 16-bit stereo to samples by the channel mode
// (0 left + right, 1 left, 2 right, 3 left - right; others as 0), divided by 32767.0.
// kernel as for RunBanks. Any thread; no allocation, no lock.
void MixFrames(BankKernel kernel, const unsigned char* frames, int count, int mode, double* out);

// Takes the samples x[0..n) into the recurrences (m_S1, m_S2) of banks[0..2] with the eight
// coefficients. Counts and powers are left alone: the caller makes sure that no block ends
// inside the run. kernel: Baseline or Avx2 (Auto is resolved; Plain runs as Baseline).
// Any thread; no allocation, no lock.
void RunBanks(BankKernel kernel, CFilterBank* banks, const double* coef, const double* x, int n);
