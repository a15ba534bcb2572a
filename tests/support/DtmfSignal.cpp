/*
 * Renders tones, gaps and noise as interleaved 16-bit stereo and packs such frames into PCM WAVE
 * files. Key, Tones and Gap convert milliseconds to frames and decibels to amplitude, then hand
 * both to Append, which sums the sines and adds the noise; Raw bypasses it. Frames are only added
 * at the end, so the order of calls is the order in time, and a level set by Noise holds until it
 * is set again. The generator's state runs on from one call to the next, so noise depends on the
 * seed and on the calls before it.
 */
#include "DtmfSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quavix::test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRows[4] = {697, 770, 852, 941};
constexpr double kColumns[4] = {1209, 1336, 1477, 1633};
// Read row by row, four keys to a row: '6' is at index 6, so row 6 / 4 = 1 (770 Hz) and column 6 %
// 4 = 2 (1477 Hz).
constexpr char kKeys[] = "123A456B789C*0#D";

// 0 dB gives 32767 and -20 dB gives 3276.7. Tones use the result as their peak, Noise as its RMS.
double Amplitude(double dbfs) {
    return 32767.0 * std::pow(10.0, dbfs / 20.0);
}

// Clamps before converting, so a sum of tones and noise beyond full scale saturates instead of
// wrapping.
std::int16_t Clip(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

void PutLe(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

} // namespace

Placement PlacementForMode(int mode) {
    switch (mode) {
    case 1:
        return Placement::Left;
    case 2:
        return Placement::Right;
    case 3:
        return Placement::Opposite;
    default:
        return Placement::Both;
    }
}

bool KeyTones(char key, double& row, double& column) {
    const char* at = std::strchr(kKeys, key);
    // strchr also finds the terminating null, so '\0' would give index 16 and read past kRows.
    if (key == '\0' || at == nullptr) {
        return false;
    }
    const auto index = at - kKeys;
    row = kRows[index / 4];
    column = kColumns[index % 4];
    return true;
}

CSignal::CSignal(std::uint32_t rate, std::uint32_t seed) : m_Rate(rate), m_Random(seed) {}

std::size_t CSignal::FramesFor(double ms) const {
    return static_cast<std::size_t>(std::llround(ms * m_Rate / 1000.0));
}

CSignal& CSignal::Key(char key, double ms, const KeyShape& shape, Placement where) {
    double row = 0;
    double column = 0;
    // An unknown key still takes its time as a gap, so what follows keeps its place.
    if (!KeyTones(key, row, column)) {
        return Gap(ms);
    }
    const double f = 1.0 + shape.offset;
    Append({row * f, column * f}, {Amplitude(shape.levelDbfs), Amplitude(shape.levelDbfs + shape.twistDb)},
           FramesFor(ms), where);
    return *this;
}

CSignal& CSignal::Key(char key, double ms, const KeyShape& shape, Placement where, std::vector<ToneSpan>& spans) {
    const std::size_t begin = FrameCount();
    Key(key, ms, shape, where);
    spans.push_back({begin, FrameCount()});
    return *this;
}

CSignal& CSignal::Tones(std::initializer_list<double> hz, double dbfs, double ms, Placement where) {
    Append(std::vector<double>(hz), std::vector<double>(hz.size(), Amplitude(dbfs)), FramesFor(ms), where);
    return *this;
}

CSignal& CSignal::Gap(double ms) {
    Append({}, {}, FramesFor(ms), Placement::Both);
    return *this;
}

CSignal& CSignal::Noise(double dbfs) {
    m_NoiseRms = dbfs < -150.0 ? 0.0 : Amplitude(dbfs);
    return *this;
}

CSignal& CSignal::Raw(std::int16_t left, std::int16_t right, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        m_Frames.push_back(left);
        m_Frames.push_back(right);
    }
    return *this;
}

void CSignal::Append(const std::vector<double>& hz, const std::vector<double>& amplitude, std::size_t frames,
                     Placement where) {
    // The distribution needs a positive deviation; the 1.0 is never drawn from, because the loop
    // skips noise when the level is 0.
    std::normal_distribution<double> noise(0.0, m_NoiseRms > 0 ? m_NoiseRms : 1.0);
    m_Frames.reserve(m_Frames.size() + frames * 2);
    for (std::size_t n = 0; n < frames; ++n) {
        double s = 0;
        for (std::size_t k = 0; k < hz.size(); ++k) {
            // n restarts at 0 with each append, so tones begin at phase zero and do not continue
            // the previous ones.
            s += amplitude[k] * std::sin(2 * kPi * hz[k] * static_cast<double>(n) / m_Rate);
        }
        double left = where == Placement::Right ? 0 : s;
        double right = where == Placement::Left ? 0 : (where == Placement::Opposite ? -s : s);
        // Two separate draws: the channels' noise is independent, also reaches a channel without
        // tone, and does not cancel when the tones are opposite.
        if (m_NoiseRms > 0) {
            left += noise(m_Random);
            right += noise(m_Random);
        }
        m_Frames.push_back(Clip(left));
        m_Frames.push_back(Clip(right));
    }
}

bool WriteWav(const std::string& path, std::uint32_t rate, int channels, int bits,
              const std::vector<std::int16_t>& stereoFrames) {
    const std::size_t frames = stereoFrames.size() / 2;
    const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
    std::vector<unsigned char> data;
    data.reserve(frames * align);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // With one channel c stays 0, which picks the left sample; more than two channels
            // would read into the next frame.
            const std::int16_t v = stereoFrames[i * 2 + static_cast<std::size_t>(c)];
            if (bits == 8) {
                data.push_back(static_cast<unsigned char>((v >> 8) + 128));
            } else {
                PutLe(data, static_cast<std::uint16_t>(v), 2);
            }
        }
    }
    const std::size_t pad = data.size() % 2; // chunks are padded to an even length
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The size counts what follows these first 8 bytes. Three mono 8-bit frames give 36 + 3 + 1 =
    // 40 in a file of 48 bytes, while the data chunk's own size stays 3.
    PutLe(out, static_cast<std::uint32_t>(36 + data.size() + pad), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<std::uint32_t>(channels), 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * align, 4);
    PutLe(out, align, 2);
    PutLe(out, static_cast<std::uint32_t>(bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, static_cast<std::uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + pad, 0);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors in flushing buffered bytes.
    return std::fclose(file) == 0 && ok;
}

} // namespace quavix::test
