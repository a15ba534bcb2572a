// quavix-dtmf-gen: writes a RIFF WAVE file of DTMF keys, for the sample file of the build and
// for the end-to-end speed measurement. Prints the keys it wrote, one line.
//
//   quavix-dtmf-gen [--rate R] [--channels 1|2] [--bits 8|16] [--tone-ms T] [--gap-ms G]
//                   [--level-dbfs L] [--noise-dbfs N] [--seed S]
//                   (--keys KEYS | --random COUNT --seconds S) OUT.wav
//
// --random spreads COUNT random keys evenly over S seconds, each with a random length (40 to
// 100 ms), level (L - 12 to L dBFS) and twist (-3 to +3 dB).
#include "tests/support/DtmfSignal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// The defaults for options not given; random = 0 selects the fixed key list in Generate.
struct Options {
    std::uint32_t rate = 8000;
    int channels = 1;
    int bits = 16;
    double toneMs = 80;
    double gapMs = 120;
    double levelDbfs = -8;
    double noiseDbfs = -200;
    std::uint32_t seed = 1;
    std::string keys;
    long random = 0;
    double seconds = 0;
    std::string out;
};

// Returns false for unknown options, a second output name or an option without its value: a final
// "--rate" matches no branch. Malformed numbers make the std::sto functions throw, which main
// turns into the usage text.
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Moves i on to the value, so it may be called only once per option.
        auto next = [&]() { return std::string(argv[++i]); };
        if (a == "--rate" && hasValue) {
            o.rate = static_cast<std::uint32_t>(std::stoul(next()));
        } else if (a == "--channels" && hasValue) {
            o.channels = std::stoi(next());
        } else if (a == "--bits" && hasValue) {
            o.bits = std::stoi(next());
        } else if (a == "--tone-ms" && hasValue) {
            o.toneMs = std::stod(next());
        } else if (a == "--gap-ms" && hasValue) {
            o.gapMs = std::stod(next());
        } else if (a == "--level-dbfs" && hasValue) {
            o.levelDbfs = std::stod(next());
        } else if (a == "--noise-dbfs" && hasValue) {
            o.noiseDbfs = std::stod(next());
        } else if (a == "--seed" && hasValue) {
            o.seed = static_cast<std::uint32_t>(std::stoul(next()));
        } else if (a == "--keys" && hasValue) {
            o.keys = next();
        } else if (a == "--random" && hasValue) {
            o.random = std::stol(next());
        } else if (a == "--seconds" && hasValue) {
            o.seconds = std::stod(next());
        } else if (!a.empty() && a[0] != '-' && o.out.empty()) {
            o.out = a;
        } else {
            return false;
        }
    }
    // Keys given together with a positive count and length also pass; Generate then ignores the
    // keys.
    return !o.out.empty() && (o.channels == 1 || o.channels == 2) && (o.bits == 8 || o.bits == 16) &&
           o.rate > 0 && (!o.keys.empty() || (o.random > 0 && o.seconds > 0));
}

std::string Generate(const Options& o, quavix::test::CSignal& signal) {
    signal.Noise(o.noiseDbfs);
    if (o.random == 0) {
        // A gap comes before the first key as well as after each one: two keys with the defaults
        // last 120 + 2 * (80 + 120) = 520 ms.
        signal.Gap(o.gapMs);
        for (char key : o.keys) {
            signal.Key(key, o.toneMs, {o.levelDbfs}).Gap(o.gapMs);
        }
        return o.keys;
    }
    static const char kKeys[] = "123A456B789C*0#D";
    std::mt19937 random(o.seed);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Each key gets an equal slot: 100 keys over 60 s have 600 ms each.
    const double slotMs = o.seconds * 1000.0 / static_cast<double>(o.random);
    std::string keys;
    for (long i = 0; i < o.random; ++i) {
        // Key, length, level and twist are drawn in this order from one generator; changing the
        // order changes the output for a given seed.
        const char key = kKeys[pick(random)];
        // The cap leaves at least 40 % of the slot silent. A 100 ms slot limits the tone to 60 ms,
        // and slots under about 67 ms push it below 40 ms.
        const double toneMs = std::min(slotMs * 0.6, 40 + 60 * unit(random));
        const quavix::test::KeyShape shape{o.levelDbfs - 12 * unit(random), 6 * unit(random) - 3};
        // Half of the remaining time on each side centres the key and keeps the slot length: an 80
        // ms tone in 600 ms has 260 ms on either side.
        signal.Gap((slotMs - toneMs) / 2).Key(key, toneMs, shape).Gap((slotMs - toneMs) / 2);
        keys += key;
    }
    return keys;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    bool ok = false;
    try {
        ok = Parse(argc, argv, o);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "usage: quavix-dtmf-gen [--rate R] [--channels 1|2] [--bits 8|16] [--tone-ms T] "
                             "[--gap-ms G] [--level-dbfs L] [--noise-dbfs N] [--seed S] "
                             "(--keys KEYS | --random COUNT --seconds S) OUT.wav\n");
        return 2;
    }
    quavix::test::CSignal signal(o.rate, o.seed);
    const std::string keys = Generate(o, signal);
    if (!quavix::test::WriteWav(o.out, o.rate, o.channels, o.bits, signal.Frames())) {
        std::fprintf(stderr, "quavix-dtmf-gen: %s: cannot write the file\n", o.out.c_str());
        return 2;
    }
    // Standard output gets the key line only once the file is written; errors go to standard
    // error, so the line can serve as the expected result.
    std::printf("%s\n", keys.c_str());
    return 0;
}
