#pragma once
// A G.722 decoder (64 kbit/s, mode 1): sub-band ADPCM, the lower band of 6 bits and the upper
// band of 2 bits per code byte, put back together by the receive QMF into two 16 kHz samples.
//
// Threads: one thread per decoder; no allocation.
#include <cstddef>
#include <cstdint>

class CG722Decoder {
public:
    CG722Decoder() { Reset(); }
    // Back to the initial state, as at the start of a stream.
    void Reset();
    // Decodes count code bytes into 2 * count samples at 16 kHz.
    void Decode(const std::uint8_t* codes, std::size_t count, std::int16_t* out);

private:
    // The adaptive predictor and quantiser scale of one band.
    struct Band {
        int s = 0, sp = 0, sz = 0;
        int r[3] = {};
        int a[3] = {}, ap[3] = {};
        int p[3] = {};
        int d[7] = {};
        int b[7] = {}, bp[7] = {};
        int sg[7] = {};
        int nb = 0;
        int det = 0;
    };
    static void Adapt(Band& band, int d);
    static void ScaleLow(Band& band, int code4);
    static void ScaleHigh(Band& band, int code2);

    Band m_Band[2];
    int m_X[24] = {}; // the QMF's delay line
};
