/*
 * Supplies speech and music as mono 16-bit samples for the talk-off tests. Speak finds espeak-ng
 * with FindProgram, runs it through RunProcess and decodes the WAVE it prints with ParseWav; it
 * returns false when the program is not found, so callers need to allow for having no speech.
 * SynthMusic needs no outside program: it adds up notes of sine partials, chosen by a seeded
 * generator, and scales the mix to a fixed peak. Resample converts samples from one rate to
 * another.
 */
#include "TalkOff.h"

#include "Process.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace quavix::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Lowest byte first: 0x34 0x12 reads as 0x1234. There is no bounds check, so callers make sure
// that at + bytes is within the string.
std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// The first channel of a 16-bit PCM RIFF WAVE held in memory; a streamed data size (0 or
// past the end) reads to the end.
bool ParseWav(const std::string& b, std::vector<std::int16_t>& mono, std::uint32_t& rate) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        return false;
    }
    int channels = 0;
    std::size_t at = 12;
    // Walks the chunks, each an id and a size of 4 bytes followed by its data. Unknown chunks are
    // skipped, and so is a data chunk before the format is known.
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        std::size_t size = Le(b, at + 4, 4);
        at += 8;
        if (id == "fmt " && at + 16 <= b.size()) {
            channels = static_cast<int>(Le(b, at + 2, 2));
            rate = Le(b, at + 4, 4);
            if (Le(b, at + 14, 2) != 16) {
                return false;
            }
        } else if (id == "data" && channels > 0) {
            if (size == 0 || at + size > b.size()) {
                size = b.size() - at;
            }
            const std::size_t step = static_cast<std::size_t>(channels) * 2;
            // Takes the first sample of a frame and steps over the other channels: 4 bytes at a
            // time for stereo. An incomplete last frame is dropped.
            for (std::size_t i = 0; i + step <= size; i += step) {
                mono.push_back(static_cast<std::int16_t>(Le(b, at + i, 2)));
            }
            return true;
        }
        // Chunks are padded to an even length, so one of 5 bytes moves on by 6.
        at += size + (size & 1);
    }
    return false;
}

// A sine from a table with linear interpolation: synthesis by table instead of std::sin keeps
// the talk-off tests fast in unoptimised and sanitizer builds, and is exact enough for music.
class CSineTable {
public:
    CSineTable() {
        // Fills one entry more than kSize, so that interpolating from the last step can read i +
        // 1.
        for (int i = 0; i <= kSize; ++i) {
            m_Table[i] = std::sin(2 * kPi * i / kSize);
        }
    }
    // sin(2 pi cycles)
    double operator()(double cycles) const {
        // Keeps the fraction of a turn: 1.25 cycles become 0.25 * 4096 = 1024, where the table
        // holds 1.
        const double x = (cycles - std::floor(cycles)) * kSize;
        const int i = static_cast<int>(x);
        const double f = x - i;
        return m_Table[i] + (m_Table[i + 1] - m_Table[i]) * f;
    }

private:
    static constexpr int kSize = 4096;
    double m_Table[kSize + 1];
};

struct Partial {
    double ratio;  // of the fundamental
    double weight; // amplitude relative to the fundamental
};

} // namespace

std::string FindProgram(const std::string& name) {
    // Without PATH two usual directories are searched. The first match wins, and empty entries are
    // passed over.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
#if defined(__unix__) || defined(__APPLE__)
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
#else
        (void)candidate;
#endif
    }
    return {};
}

bool Speak(const std::string& voice, const std::string& text, std::vector<std::int16_t>& mono, std::uint32_t& rate) {
    const std::string program = FindProgram("espeak-ng");
    if (program.empty()) {
        return false;
    }
    // The arguments go straight to the program without a shell, so text needs no quoting.
    const ProcessResult r = RunProcess({program, "-v", voice, "--stdout", text});
    // ParseWav appends, so old samples must go first. rate may have changed even when the result
    // is false.
    mono.clear();
    return r.status == 0 && ParseWav(r.out, mono, rate) && !mono.empty();
}

std::vector<std::int16_t> Resample(const std::vector<std::int16_t>& mono, std::uint32_t from, std::uint32_t to) {
    if (mono.empty() || from == to) {
        return mono;
    }
    const auto n = static_cast<std::size_t>(static_cast<double>(mono.size()) * to / from);
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Interpolates between the two nearest input samples. From 22050 to 8000 Hz, output 1 lies
        // at 2.75625: sample 2 plus 0.75625 of the step to sample 3.
        const double t = static_cast<double>(i) * from / to;
        const auto j = static_cast<std::size_t>(t);
        const double f = t - static_cast<double>(j);
        const double a = mono[std::min(j, mono.size() - 1)];
        // When the rate goes up, the last outputs lie beyond the final input sample, which is then
        // repeated.
        const double b = mono[std::min(j + 1, mono.size() - 1)];
        out[i] = static_cast<std::int16_t>(std::lround(a + (b - a) * f));
    }
    return out;
}

// The instrument changes the sound but not the random draws, so one seed gives the same notes on
// each instrument. Adding or reordering draws changes the tune for existing seeds.
std::vector<std::int16_t> SynthMusic(Instrument instrument, std::uint32_t rate, double seconds, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Partial> partials;
    double attack = 0.01;
    // The piano's 2.5 leaves exp(-1.25), about 29 %, of the amplitude at the end of a half-second
    // note.
    double decay = 0.0; // per second, of the amplitude's natural log
    double vibrato = 0.0;
    switch (instrument) {
    case Instrument::Organ:
        partials = {{1, 1}, {2, 0.5}, {3, 0.25}, {4, 0.2}, {0.5, 0.3}};
        break;
    case Instrument::Piano:
        partials = {{1, 1}, {2.002, 0.45}, {3.006, 0.2}, {4.012, 0.1}};
        attack = 0.003;
        decay = 2.5;
        break;
    case Instrument::Strings:
        for (int h = 1; h <= 8; ++h) {
            partials.push_back({static_cast<double>(h), 1.0 / h});
        }
        attack = 0.08;
        vibrato = 0.006;
        break;
    case Instrument::Flute:
        partials = {{1, 1}, {2, 0.12}, {3, 0.05}};
        attack = 0.05;
        vibrato = 0.004;
        break;
    }
    const auto total = static_cast<std::size_t>(seconds * rate);
    std::vector<double> mix(total, 0.0);
    // Notes: a chord of three or four notes each half second, and a melody note each eighth.
    static const CSineTable sine;
    auto note = [&](int midi, double start, double length, double amplitude) {
        // MIDI note 69 is 440 Hz and 12 notes make an octave, so 81 is 880 Hz.
        const double f0 = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        const auto from = static_cast<std::size_t>(start * rate);
        const auto count = static_cast<std::size_t>(length * rate);
        const double vibratoPhase = std::uniform_real_distribution<double>(0, 1)(random);
        double cycles = 0; // of the fundamental, summed sample by sample as its frequency wavers
        // The decay per sample, multiplied up in the loop to save an exp for each sample; without
        // decay it is 1.
        const double fall = std::exp(-decay / rate);
        double decayed = 1.0;
        for (std::size_t i = 0; i < count && from + i < total; ++i) {
            const double t = static_cast<double>(i) / rate;
            // Rises over the attack, decays, and fades out over the last 20 ms, so that notes do
            // not start or stop with a click.
            const double env = std::min(1.0, t / attack) * decayed * std::min(1.0, (length - t) / 0.02);
            decayed *= fall;
            // Summing the phase keeps the wave continuous while vibrato moves the frequency, 5.5
            // times a second.
            cycles += f0 * (1.0 + vibrato * sine(5.5 * t + vibratoPhase)) / rate;
            double v = 0;
            for (const Partial& p : partials) {
                // Partials from half the sample rate up would fold back as false tones. At 8000
                // Hz, note 96 (2093 Hz) loses its second partial at 4186 Hz.
                if (f0 * p.ratio < rate / 2.0) {
                    v += p.weight * sine(cycles * p.ratio);
                }
            }
            mix[from + i] += amplitude * env * v;
        }
    };
    std::uniform_int_distribution<int> pitch(72, 96); // C5 to C7
    // Only whole half seconds get notes: with 1.3 seconds, the last 0.3 stay silent.
    for (double t = 0; t + 0.5 <= seconds; t += 0.5) {
        const int root = pitch(random) - 12;
        const int third = std::uniform_int_distribution<int>(3, 4)(random);
        // A third of 3 gives the chord 0, 3, 7, 10 and a third of 4 gives 0, 4, 7, 11, with the
        // root an octave below the melody's range.
        for (int interval : {0, third, 7, 10 + (third == 4 ? 1 : 0)}) {
            note(root + interval, t, 0.5, 0.15);
        }
        for (double m = t; m < t + 0.5; m += 0.125) {
            note(pitch(random), m, 0.125, 0.25);
        }
    }
    // Starts above zero so that a silent mix, such as one shorter than half a second, is not
    // divided by zero.
    double peak = 1e-9;
    for (double v : mix) {
        peak = std::max(peak, std::abs(v));
    }
    std::vector<std::int16_t> out(total);
    for (std::size_t i = 0; i < total; ++i) {
        // The loudest sample lands at 16000, about half of full scale, however many notes overlap.
        out[i] = static_cast<std::int16_t>(std::lround(mix[i] / peak * 16000.0));
    }
    return out;
}

} // namespace quavix::test
