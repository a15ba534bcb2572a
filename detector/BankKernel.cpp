#include "detector/BankKernel.h"

#include <cstring>

// The AVX2 kernel is the same source compiled for 256-bit vectors; it needs GCC or Clang on
// x86 for the per-function target and the processor check. Nothing here is built with FMA:
// a fused multiply-add rounds once where GoertzelStep rounds twice.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define QUAVIX_HAVE_AVX2_KERNEL 1
#define QUAVIX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QUAVIX_HAVE_AVX2_KERNEL 0
#define QUAVIX_ALWAYS_INLINE inline
#endif

namespace {

constexpr int kBanks = 3;
constexpr int kTones = 8;
constexpr int kLanes = kBanks * kTones;

QUAVIX_ALWAYS_INLINE std::int16_t SampleAt(const unsigned char* frames, int frame, int channel) {
    std::int16_t v;
    std::memcpy(&v, frames + (frame * 2 + channel) * 2, sizeof v);
    return v;
}

QUAVIX_ALWAYS_INLINE void MixBody(const unsigned char* frames, int count, int mode, double* out) {
    // One loop per mode, so that each is a straight loop the compiler can vectorise.
    switch (mode) {
    case 1:
        for (int i = 0; i < count; ++i) {
            out[i] = SampleAt(frames, i, 0) / 32767.0;
        }
        break;
    case 2:
        for (int i = 0; i < count; ++i) {
            out[i] = SampleAt(frames, i, 1) / 32767.0;
        }
        break;
    case 3:
        for (int i = 0; i < count; ++i) {
            out[i] = (SampleAt(frames, i, 0) - SampleAt(frames, i, 1)) / 32767.0;
        }
        break;
    default:
        for (int i = 0; i < count; ++i) {
            out[i] = (SampleAt(frames, i, 0) + SampleAt(frames, i, 1)) / 32767.0;
        }
        break;
    }
}

// The 24 recurrences as one structure of arrays, lane j * 8 + k for bank j and tone k, held in
// locals for the run so that they can stay in registers.
QUAVIX_ALWAYS_INLINE void RunBody(CFilterBank* banks, const double* coef, const double* x, int n) {
    alignas(64) double a[kLanes]; // the latest output of each recurrence
    alignas(64) double b[kLanes]; // the output before it
    alignas(64) double c[kLanes];
    for (int j = 0; j < kBanks; ++j) {
        for (int k = 0; k < kTones; ++k) {
            a[j * kTones + k] = banks[j].m_S1[k];
            b[j * kTones + k] = banks[j].m_S2[k];
            c[j * kTones + k] = coef[k];
        }
    }
    // Two samples per pass. Each step writes its output over the older of the two arrays, so
    // the arrays trade roles instead of being copied: t = c * s1 - s2 + x, s2 = s1, s1 = t.
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const double x0 = x[i];
        for (int k = 0; k < kLanes; ++k) {
            b[k] = c[k] * a[k] - b[k] + x0;
        }
        const double x1 = x[i + 1];
        for (int k = 0; k < kLanes; ++k) {
            a[k] = c[k] * b[k] - a[k] + x1;
        }
    }
    const bool odd = i < n;
    if (odd) {
        const double x0 = x[i];
        for (int k = 0; k < kLanes; ++k) {
            b[k] = c[k] * a[k] - b[k] + x0;
        }
    }
    // After an odd step b holds the latest output.
    const double* s1 = odd ? b : a;
    const double* s2 = odd ? a : b;
    for (int j = 0; j < kBanks; ++j) {
        for (int k = 0; k < kTones; ++k) {
            banks[j].m_S1[k] = s1[j * kTones + k];
            banks[j].m_S2[k] = s2[j * kTones + k];
        }
    }
}

void RunBaseline(CFilterBank* banks, const double* coef, const double* x, int n) {
    RunBody(banks, coef, x, n);
}

void MixBaseline(const unsigned char* frames, int count, int mode, double* out) {
    MixBody(frames, count, mode, out);
}

#if QUAVIX_HAVE_AVX2_KERNEL
__attribute__((target("avx2"))) void RunAvx2(CFilterBank* banks, const double* coef, const double* x, int n) {
    RunBody(banks, coef, x, n);
}

__attribute__((target("avx2"))) void MixAvx2(const unsigned char* frames, int count, int mode, double* out) {
    MixBody(frames, count, mode, out);
}

bool ProcessorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool ProcessorHasAvx2() {
    return false;
}
#endif

} // namespace

bool BankKernelAvailable(BankKernel kernel) {
    return kernel != BankKernel::Avx2 || ProcessorHasAvx2();
}

BankKernel ResolveBankKernel(BankKernel kernel) {
    if (kernel == BankKernel::Auto) {
        return ProcessorHasAvx2() ? BankKernel::Avx2 : BankKernel::Baseline;
    }
    return kernel;
}

const char* BankKernelName(BankKernel kernel) {
    switch (kernel) {
    case BankKernel::Auto:
        return "auto";
    case BankKernel::Plain:
        return "plain";
    case BankKernel::Baseline:
        return "baseline";
    case BankKernel::Avx2:
        return "avx2";
    }
    return "auto";
}

void MixFrames(BankKernel kernel, const unsigned char* frames, int count, int mode, double* out) {
#if QUAVIX_HAVE_AVX2_KERNEL
    if (ResolveBankKernel(kernel) == BankKernel::Avx2 && ProcessorHasAvx2()) {
        MixAvx2(frames, count, mode, out);
        return;
    }
#else
    (void)kernel;
#endif
    MixBaseline(frames, count, mode, out);
}

void RunBanks(BankKernel kernel, CFilterBank* banks, const double* coef, const double* x, int n) {
#if QUAVIX_HAVE_AVX2_KERNEL
    if (ResolveBankKernel(kernel) == BankKernel::Avx2 && ProcessorHasAvx2()) {
        RunAvx2(banks, coef, x, n);
        return;
    }
#else
    (void)kernel;
#endif
    RunBaseline(banks, coef, x, n);
}
