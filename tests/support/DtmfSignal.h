#pragma once
// Test signals for the detector: DTMF keys, single tones, gaps and noise, rendered as
// interleaved signed 16-bit stereo frames (left, right), the format the detector takes.
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace quavix::test {

// Where a signal lands in the frame, so that a channel mode sees it: Both (left = right, seen
// doubled by mode 0), Left only (mode 1), Right only (mode 2), Opposite (left = s, right = -s:
// seen doubled by mode 3, cancelled by mode 0).
enum class Placement { Both, Left, Right, Opposite };
// The placement that channel mode 0..3 sees best.
Placement PlacementForMode(int mode);

// Row and column tone of a key ("0"-"9", "A"-"D", "*", "#"); false for any other character.
bool KeyTones(char key, double& row, double& column);

struct KeyShape {
    double levelDbfs = -10.0; // amplitude of the row tone, dB relative to 32767
    double twistDb = 0.0;     // column tone level minus row tone level, dB
    double offset = 0.0;      // relative frequency offset of both tones (0.015 is +1.5 %)
};

// The frames of one tone in a signal: [begin, end).
struct ToneSpan {
    std::size_t begin;
    std::size_t end;
};

class CSignal {
public:
    explicit CSignal(std::uint32_t rate, std::uint32_t seed = 1);

    // Appends a key of ms milliseconds.
    CSignal& Key(char key, double ms, const KeyShape& shape = {}, Placement where = Placement::Both);
    // The same, noting the key's frames at the end of spans.
    CSignal& Key(char key, double ms, const KeyShape& shape, Placement where, std::vector<ToneSpan>& spans);
    // Appends a sum of tones, each at dbfs, for ms milliseconds.
    CSignal& Tones(std::initializer_list<double> hz, double dbfs, double ms,
                   Placement where = Placement::Both);
    // Appends ms milliseconds of silence (noise only, when noise is set).
    CSignal& Gap(double ms);
    // White Gaussian noise of this RMS level (dB relative to 32767) on both channels of every
    // frame appended from now on; below -150 turns it off.
    CSignal& Noise(double dbfs);
    // Appends whole frames as they are.
    CSignal& Raw(std::int16_t left, std::int16_t right, std::size_t count = 1);

    std::uint32_t Rate() const { return m_Rate; }
    std::size_t FrameCount() const { return m_Frames.size() / 2; }
    // Interleaved left, right.
    const std::vector<std::int16_t>& Frames() const { return m_Frames; }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(m_Frames.data()); }
    std::int32_t ByteCount() const { return static_cast<std::int32_t>(m_Frames.size() * 2); }
    // Frames of ms milliseconds at this rate, rounded to the nearest frame.
    std::size_t FramesFor(double ms) const;

private:
    void Append(const std::vector<double>& hz, const std::vector<double>& amplitude, std::size_t frames,
                Placement where);

    std::uint32_t m_Rate;
    std::mt19937 m_Random;
    double m_NoiseRms = 0.0;
    std::vector<std::int16_t> m_Frames;
};

// Writes a RIFF WAVE file of PCM: channels 1 (the left channel) or 2, bits 8 or 16 (8-bit
// stores (v >> 8) + 128). False when the file cannot be written.
bool WriteWav(const std::string& path, std::uint32_t rate, int channels, int bits,
              const std::vector<std::int16_t>& stereoFrames);

} // namespace quavix::test
