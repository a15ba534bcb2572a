#pragma once
// A DTMF key sequence synthesised as 16-bit PCM: for every key its row and column tones for
// toneMs, then gapMs of silence. The row tone has levelDb (dBFS, the peak of its sine against
// full scale), the column tone levelDb + twistDb. Stereo frames carry the same sample on both
// channels. Plain arithmetic: any thread, no state beyond the settings.
#include "detector/SampleRates.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DtmfSequence {
public:
    struct Settings {
        std::uint32_t rate = 8000;
        std::uint32_t toneMs = 70;
        std::uint32_t gapMs = 50;
        double levelDb = -10.0;
        double twistDb = 0.0; // column level - row level
    };
    struct Tones {
        double row;
        double column;
    };

    // The bounds a sequence must keep: a rate the keys are recognised at, and a length that
    // stays far inside a wave file.
    static constexpr std::uint32_t kMaxMs = 10000;

    explicit DtmfSequence(Settings settings) : m_Settings(settings) {}

    // The tone pair of a key: 0-9, A-D (or a-d), * and #; none for any other character.
    static std::optional<Tones> TonesOf(char key) {
        static constexpr double kRows[4] = {697.0, 770.0, 852.0, 941.0};
        static constexpr double kColumns[4] = {1209.0, 1336.0, 1477.0, 1633.0};
        static constexpr char kKeys[] = "123A456B789C*0#D";
        const char upper = (key >= 'a' && key <= 'd') ? static_cast<char>(key - 'a' + 'A') : key;
        for (int i = 0; i < 16; ++i) {
            if (kKeys[i] == upper) {
                return Tones{kRows[i / 4], kColumns[i % 4]};
            }
        }
        return std::nullopt;
    }

    // Empty when the settings and keys make a sequence; otherwise the reason, one line.
    std::string Check(const std::string& keys) const {
        const Settings& s = m_Settings;
        if (keys.empty()) {
            return "no keys given";
        }
        for (const char key : keys) {
            if (!TonesOf(key)) {
                return std::string("unknown key '") + key + "' (keys are 0-9, A-D, *, #)";
            }
        }
        if (!IsSampleRate(s.rate)) {
            return "--rate " + std::to_string(s.rate) + ": " + SampleRateRange();
        }
        if (s.toneMs < 1 || s.toneMs > kMaxMs || s.gapMs > kMaxMs) {
            return "tone length must be 1 to 10000 ms and gap length 0 to 10000 ms";
        }
        if (!std::isfinite(s.levelDb) || !std::isfinite(s.twistDb) || s.levelDb < -90.0 ||
            std::fabs(s.twistDb) > 40.0) {
            return "the level must lie from -90 to 0 dBFS and the twist from -40 to 40 dB";
        }
        if (Amplitude(s.levelDb) + Amplitude(s.levelDb + s.twistDb) > 1.0) {
            return "level and twist make the tone pair clip (their peaks add up above full scale)";
        }
        return {};
    }

    std::uint64_t ToneFrames() const { return std::uint64_t{m_Settings.rate} * m_Settings.toneMs / 1000; }
    std::uint64_t GapFrames() const { return std::uint64_t{m_Settings.rate} * m_Settings.gapMs / 1000; }
    std::uint64_t Frames(const std::string& keys) const { return keys.size() * (ToneFrames() + GapFrames()); }

    // Interleaved frames of `channels` samples (1 or 2). Keys must have passed Check.
    std::vector<std::int16_t> Synthesise(const std::string& keys, unsigned channels = 2) const {
        std::vector<std::int16_t> samples;
        samples.reserve(static_cast<std::size_t>(Frames(keys) * channels));
        const double rowAmp = Amplitude(m_Settings.levelDb) * 32767.0;
        const double columnAmp = Amplitude(m_Settings.levelDb + m_Settings.twistDb) * 32767.0;
        const double step = 2.0 * kPi / m_Settings.rate;
        for (const char key : keys) {
            const Tones tones = *TonesOf(key);
            for (std::uint64_t n = 0; n < ToneFrames(); ++n) {
                const double t = step * static_cast<double>(n);
                const double v = rowAmp * std::sin(tones.row * t) + columnAmp * std::sin(tones.column * t);
                samples.insert(samples.end(), channels, static_cast<std::int16_t>(std::lround(v)));
            }
            samples.insert(samples.end(), static_cast<std::size_t>(GapFrames() * channels), 0);
        }
        return samples;
    }

    const Settings& GetSettings() const { return m_Settings; }

    static double Amplitude(double db) { return std::pow(10.0, db / 20.0); }

private:
    static constexpr double kPi = 3.14159265358979323846;
    Settings m_Settings;
};
