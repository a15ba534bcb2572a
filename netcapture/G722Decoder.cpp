#include "netcapture/G722Decoder.h"

#include <algorithm>
#include <iterator>

namespace {

// The standard's tables: inverse quantisers of the lower band (6 and 4 bits) and the upper
// band (2 bits), the scale factors' log-domain steps, the scale's antilog table and the QMF.
constexpr int kInverse6[64] = {
    -136,   -136,   -136,   -136,   -24808, -21904, -19008, -16704, -14984, -13512, -12280, -11192, -10232,
    -9360,  -8576,  -7856,  -7192,  -6576,  -6000,  -5456,  -4944,  -4464,  -4008,  -3576,  -3168,  -2776,
    -2400,  -2032,  -1688,  -1360,  -1040,  -728,   24808,  21904,  19008,  16704,  14984,  13512,  12280,
    11192,  10232,  9360,   8576,   7856,   7192,   6576,   6000,   5456,   4944,   4464,   4008,   3576,
    3168,   2776,   2400,   2032,   1688,   1360,   1040,   728,    432,    136,    -432,   -136};
constexpr int kInverse4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                               20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
constexpr int kInverse2[4] = {-7408, -1616, 7408, 1616};
constexpr int kLowStep[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
constexpr int kLowMagnitude[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int kHighStep[3] = {0, -214, 798};
constexpr int kHighMagnitude[4] = {2, 1, 2, 1};
constexpr int kAntilog[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                              2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                              3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
constexpr int kQmf[12] = {3, -11, 12, 32, -210, 951, 3876, -805, 362, -156, 53, -11};

int Clip16(int v) {
    return std::clamp(v, -32768, 32767);
}

// The quantiser scale from its log: 2^(nb / 2048) in the antilog table's steps, shifted.
int Antilog(int nb, int shift) {
    const int mantissa = kAntilog[(nb >> 6) & 31];
    const int right = shift - (nb >> 11);
    return (right < 0 ? mantissa << -right : mantissa >> right) << 2;
}

} // namespace

void CG722Decoder::Reset() {
    m_Band[0] = Band{};
    m_Band[1] = Band{};
    m_Band[0].det = 32;
    m_Band[1].det = 8;
    std::fill(std::begin(m_X), std::end(m_X), 0);
}

// The adaptive predictor of a band after a quantised difference d: the reconstructed signal
// and its partial form, the two pole and six zero coefficients updated by sign agreement,
// the delay lines moved on, and the next estimate.
void CG722Decoder::Adapt(Band& g, int d) {
    g.d[0] = d;
    g.r[0] = Clip16(g.s + d);
    g.p[0] = Clip16(g.sz + d);

    // Second pole.
    int sign0 = g.p[0] >> 15;
    const int sign1 = g.p[1] >> 15;
    const int sign2 = g.p[2] >> 15;
    const int a1x4 = Clip16(g.a[1] * 4);
    const int lean = std::min(sign0 == sign1 ? -a1x4 : a1x4, 32767);
    int a2 = (lean >> 7) + (sign0 == sign2 ? 128 : -128) + ((g.a[2] * 32512) >> 15);
    g.ap[2] = std::clamp(a2, -12288, 12288);

    // First pole, bounded by the second.
    const int a1 = Clip16((sign0 == sign1 ? 192 : -192) + ((g.a[1] * 32640) >> 15));
    const int bound = Clip16(15360 - g.ap[2]);
    g.ap[1] = std::clamp(a1, -bound, bound);

    // Six zeros.
    const int step = d == 0 ? 0 : 128;
    sign0 = d >> 15;
    for (int i = 1; i < 7; ++i) {
        const int agree = (g.d[i] >> 15) == sign0 ? step : -step;
        g.bp[i] = Clip16(agree + ((g.b[i] * 32640) >> 15));
    }

    for (int i = 6; i > 0; --i) {
        g.d[i] = g.d[i - 1];
        g.b[i] = g.bp[i];
    }
    for (int i = 2; i > 0; --i) {
        g.r[i] = g.r[i - 1];
        g.p[i] = g.p[i - 1];
        g.a[i] = g.ap[i];
    }

    const int poles = ((g.a[1] * Clip16(2 * g.r[1])) >> 15) + ((g.a[2] * Clip16(2 * g.r[2])) >> 15);
    g.sp = Clip16(poles);
    int zeros = 0;
    for (int i = 6; i > 0; --i) {
        zeros += (g.b[i] * Clip16(2 * g.d[i])) >> 15;
    }
    g.sz = Clip16(zeros);
    g.s = Clip16(g.sp + g.sz);
}

void CG722Decoder::ScaleLow(Band& g, int code4) {
    g.nb = std::clamp(((g.nb * 127) >> 7) + kLowStep[kLowMagnitude[code4]], 0, 18432);
    g.det = Antilog(g.nb, 8);
}

void CG722Decoder::ScaleHigh(Band& g, int code2) {
    g.nb = std::clamp(((g.nb * 127) >> 7) + kHighStep[kHighMagnitude[code2]], 0, 22528);
    g.det = Antilog(g.nb, 10);
}

void CG722Decoder::Decode(const std::uint8_t* codes, std::size_t count, std::int16_t* out) {
    Band& low = m_Band[0];
    Band& high = m_Band[1];
    for (std::size_t n = 0; n < count; ++n) {
        const int lowCode = codes[n] & 0x3F;
        const int highCode = codes[n] >> 6;

        // Lower band: the output from all six bits, the adaptation from the first four.
        const int rlow = std::clamp(low.s + ((low.det * kInverse6[lowCode]) >> 15), -16384, 16383);
        const int lowDiff = (low.det * kInverse4[lowCode >> 2]) >> 15;
        ScaleLow(low, lowCode >> 2);
        Adapt(low, lowDiff);

        // Upper band.
        const int highDiff = (high.det * kInverse2[highCode]) >> 15;
        const int rhigh = std::clamp(high.s + highDiff, -16384, 16383);
        ScaleHigh(high, highCode);
        Adapt(high, highDiff);

        // Receive QMF: the two bands back into two samples at twice the rate.
        std::copy(m_X + 2, m_X + 24, m_X);
        m_X[22] = rlow + rhigh;
        m_X[23] = rlow - rhigh;
        int even = 0;
        int odd = 0;
        for (int i = 0; i < 12; ++i) {
            even += m_X[2 * i] * kQmf[i];
            odd += m_X[2 * i + 1] * kQmf[11 - i];
        }
        out[2 * n] = static_cast<std::int16_t>(Clip16(odd >> 11));
        out[2 * n + 1] = static_cast<std::int16_t>(Clip16(even >> 11));
    }
}
