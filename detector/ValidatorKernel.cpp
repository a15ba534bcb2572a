#include "detector/ValidatorKernel.h"

#include "detector/BankKernel.h"

#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define QUAVIX_VALIDATOR_AVX2 1
#else
#define QUAVIX_VALIDATOR_AVX2 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUAVIX_INLINE inline __attribute__((always_inline))
#else
#define QUAVIX_INLINE inline
#endif

#if defined(__GNUC__) || defined(__clang__)
// The helpers that pass vectors are always inlined within one target, so no call between
// differently compiled code ever passes one: the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

#if defined(__GNUC__) || defined(__clang__)
// Eight floats: one AVX register, or two SSE registers on the baseline.
typedef float V8 __attribute__((vector_size(32)));
#else
struct V8 {
    float v[8];
};
#endif

QUAVIX_INLINE V8 Load(const float* p) {
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QUAVIX_INLINE void Store(float* p, const V8& v) {
    std::memcpy(p, &v, sizeof v);
}

QUAVIX_INLINE V8 Splat(float x) {
#if defined(__GNUC__) || defined(__clang__)
    return V8{} + x; // a scalar operand is broadcast: one vbroadcastss
#else
    V8 v = {x, x, x, x, x, x, x, x};
    return v;
#endif
}

template <int B>
QUAVIX_INLINE void FilterBody(const float* x, int n, const float* coef, CToneStates& out) {
    const V8 c = Load(coef);
    V8 a[B];
    V8 b[B];
    for (int k = 0; k < B; ++k) {
        a[k] = Splat(0.0f);
        b[k] = Splat(0.0f);
    }
    // Two samples per pass: each step writes over the older state, so the arrays trade roles.
    // The loops over the group are unrolled so that the states stay in registers.
    int i = 0;
    for (; i + 1 < n; i += 2) {
#pragma GCC unroll 8
        for (int k = 0; k < B; ++k) {
            b[k] = (Splat(x[k * n + i]) - b[k]) + c * a[k];
        }
#pragma GCC unroll 8
        for (int k = 0; k < B; ++k) {
            a[k] = (Splat(x[k * n + i + 1]) - a[k]) + c * b[k];
        }
    }
    const bool odd = i < n;
    if (odd) {
        for (int k = 0; k < B; ++k) {
            b[k] = (Splat(x[k * n + i]) - b[k]) + c * a[k];
        }
    }
    for (int k = 0; k < B; ++k) {
        Store(out.s1[k], odd ? b[k] : a[k]);
        Store(out.s2[k], odd ? a[k] : b[k]);
        // energy and sum in eight partial sums, then added up in a fixed order
        const float* p = x + k * n;
        V8 e = Splat(0.0f);
        V8 s = Splat(0.0f);
        int j = 0;
        for (; j + 8 <= n; j += 8) {
            const V8 v = Load(p + j);
            e += v * v;
            s += v;
        }
        float energy = 0;
        float sum = 0;
        for (int l = 0; l < 8; ++l) {
            energy += e[l];
            sum += s[l];
        }
        for (; j < n; ++j) {
            energy += p[j] * p[j];
            sum += p[j];
        }
        out.energy[k] = energy;
        out.sum[k] = sum;
    }
}

// blocks as a constant, so that each group size gets its own unrolled loop.
template <int B = kSubBlocksPerPass>
QUAVIX_INLINE void FilterAny(const float* x, int n, int blocks, const float* coef, CToneStates& out) {
    if constexpr (B > 1) {
        if (blocks < B) {
            FilterAny<B - 1>(x, n, blocks, coef, out);
            return;
        }
    }
    FilterBody<B>(x, n, coef, out);
}

QUAVIX_INLINE std::int16_t At(const unsigned char* frames, int frame, int channel) {
    std::int16_t v;
    std::memcpy(&v, frames + (frame * 2 + channel) * 2, sizeof v);
    return v;
}

QUAVIX_INLINE float MixOne(const unsigned char* frames, int i, int mode) {
    switch (mode) {
    case 1:
        return static_cast<float>(At(frames, i, 0));
    case 2:
        return static_cast<float>(At(frames, i, 1));
    case 3:
        return static_cast<float>(At(frames, i, 0) - At(frames, i, 1));
    default:
        return static_cast<float>(At(frames, i, 0) + At(frames, i, 1));
    }
}

QUAVIX_INLINE void MixBody(const unsigned char* frames, int count, int mode, float* out) {
    constexpr float kScale = static_cast<float>(1.0 / 32767.0);
    int i = 0;
#if defined(__GNUC__) && (__GNUC__ >= 12 || defined(__clang__))
    // Eight frames at a time: split left and right, widen to 32 bits, mix, convert.
    typedef short V16S __attribute__((vector_size(32)));
    typedef short V8S __attribute__((vector_size(16)));
    typedef int V8I __attribute__((vector_size(32)));
    const V8 scale = Splat(kScale);
    for (; i + 8 <= count; i += 8) {
        V16S f;
        std::memcpy(&f, frames + i * 4, sizeof f);
        const V8I l = __builtin_convertvector(__builtin_shufflevector(f, f, 0, 2, 4, 6, 8, 10, 12, 14), V8I);
        const V8I r = __builtin_convertvector(__builtin_shufflevector(f, f, 1, 3, 5, 7, 9, 11, 13, 15), V8I);
        const V8I m = mode == 1 ? l : mode == 2 ? r : mode == 3 ? l - r : l + r;
        Store(out + i, __builtin_convertvector(m, V8) * scale);
    }
    (void)sizeof(V8S);
#endif
    for (; i < count; ++i) {
        out[i] = MixOne(frames, i, mode) * kScale;
    }
}

void FilterBaseline(const float* x, int n, int blocks, const float* coef, CToneStates& out) {
    FilterAny(x, n, blocks, coef, out);
}

void MixBaseline(const unsigned char* frames, int count, int mode, float* out) {
    MixBody(frames, count, mode, out);
}

#if QUAVIX_VALIDATOR_AVX2
__attribute__((target("avx2,fma"))) void FilterAvx2(const float* x, int n, int blocks, const float* coef,
                                                CToneStates& out) {
    FilterAny(x, n, blocks, coef, out);
}

__attribute__((target("avx2"))) void MixAvx2(const unsigned char* frames, int count, int mode, float* out) {
    MixBody(frames, count, mode, out);
}
#endif

bool ProcessorHasFma() {
#if QUAVIX_VALIDATOR_AVX2
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool UseAvx2() {
    static const bool use = QUAVIX_VALIDATOR_AVX2 && BankKernelAvailable(BankKernel::Avx2) && ProcessorHasFma();
    return use;
}

} // namespace

void FilterToneBlocks(const float* x, int n, int blocks, const float* coef, CToneStates& out) {
#if QUAVIX_VALIDATOR_AVX2
    if (UseAvx2()) {
        FilterAvx2(x, n, blocks, coef, out);
        return;
    }
#endif
    FilterBaseline(x, n, blocks, coef, out);
}

void MixToFloat(const unsigned char* frames, int count, int mode, float* out) {
#if QUAVIX_VALIDATOR_AVX2
    if (UseAvx2()) {
        MixAvx2(frames, count, mode, out);
        return;
    }
#endif
    MixBaseline(frames, count, mode, out);
}
