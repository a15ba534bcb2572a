// bench_validator_score [--talk-off] [MATERIAL-DIR]: sweeps level, noise, twist, frequency
// deviation, tone duration, breaks and the same key pressed again beside a line's echo of a key
// over generated keys, and counts false keys per minute on
// speech, music and noise, for the key validator, the detector's own decisions, spandsp's
// dtmf_rx and multimon-ng. Prints one table: per property, what passed for each decoder.
// --talk-off prints the false keys alone (a hold-out set needs no second sweep).
//
// MATERIAL-DIR holds talk-off material as raw signed 16-bit mono files named
// CLASS-NAME-RATE.raw (CLASS speech or music, RATE 8000, 22050 and 48000), made by
// bench/score-validator.sh. White and pink noise are generated here.
#include "bench/ScoreDecoders.h"
#include "tests/support/DtmfSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace score;
using quavix::test::CSignal;
using quavix::test::KeyShape;
using quavix::test::Placement;

// The rows below count on these being 16 different keys: their pass conditions compare with 16, 32
// or 48 matches.
const std::string kAllKeys = "123A456B789C*0#D";

// The rate is the one the decoder is fed at. Synthetic signals are generated at it directly, and
// recorded material is picked by it from the file names, so nothing is resampled here.
struct Decoder {
    const char* name;
    std::uint32_t rate;
    std::function<std::vector<Found>(const Mono&, std::uint32_t)> run;
};

// The order here is the order of the table's columns, and every Row is filled by walking this same
// list. multimon-ng comes last, so its absence leaves the other columns in place.
std::vector<Decoder> Decoders(bool multimon) {
    std::vector<Decoder> d = {{"validator 8k", 8000, RunValidator},
                              {"validator 48k", 48000, RunValidator},
                              {"raw detector 8k", 8000, RunRaw},
                              {"spandsp 8k", 8000, RunSpandsp}};
    if (multimon) {
        d.push_back({"multimon 22k", 22050, RunMultimon});
    }
    return d;
}

// ---- signals ------------------------------------------------------------------------------

// Builds a signal at a rate from a recipe that appends to it and notes what it appended.
using Recipe = std::function<void(CSignal&, std::vector<Truth>&)>;

// The signal is interleaved stereo and the recipes place their keys on the left, so sample i of
// the result is element 2 * i of the frames.
Mono Left(const CSignal& s) {
    Mono mono(s.FrameCount());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = s.Frames()[i * 2];
    }
    return mono;
}

// The length of the signal so far, which is also the time at which the next thing appended will
// start.
double Ms(const CSignal& s) {
    return s.FrameCount() * 1000.0 / s.Rate();
}

// The true times are read from the signal's length before and after the key, not from the
// requested duration, so they agree with the frames actually appended.
void AddKey(CSignal& s, std::vector<Truth>& truth, char key, double ms, const KeyShape& shape) {
    const double start = Ms(s);
    s.Key(key, ms, shape, Placement::Left);
    truth.push_back({key, start, Ms(s)});
}

// Each run starts from a new signal and an empty truth, so a recipe can be run for every decoder
// without one run touching another. With the same recipe, seed and rate, the material is built the
// same way again.
Match Run(const Decoder& d, const Recipe& recipe, std::uint32_t seed = 1) {
    CSignal s(d.rate, seed);
    std::vector<Truth> truth;
    recipe(s, truth);
    return Compare(truth, d.run(Left(s), d.rate));
}

std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// The widest run of passing values around the nominal one, as "lo..hi", or "none".
std::string Range(const std::vector<double>& values, const std::vector<bool>& pass, double nominal) {
    // The nominal value is found by exact comparison, which works because Steps rounds its values.
    // From there the run grows both ways until the first failure, so a pass beyond a failure does
    // not count: with values 0, 3, 6, 9, a failure at 3 only and nominal 6, the result is "6..9".
    std::size_t at = 0;
    while (at < values.size() && values[at] != nominal) {
        ++at;
    }
    if (at == values.size() || !pass[at]) {
        return "none";
    }
    std::size_t lo = at;
    std::size_t hi = at;
    while (lo > 0 && pass[lo - 1]) {
        --lo;
    }
    while (hi + 1 < values.size() && pass[hi + 1]) {
        ++hi;
    }
    return Num(values[lo]) + ".." + Num(values[hi]);
}

// The small slack keeps the last step when repeated addition lands just above the end, and
// rounding to thousandths removes the drift, so that Range can find its nominal value. Steps(5,
// 60, 2.5) gives 23 values, both ends included.
std::vector<double> Steps(double from, double to, double step) {
    std::vector<double> v;
    for (double x = from; x <= to + 1e-9; x += step) {
        v.push_back(std::round(x * 1000) / 1000);
    }
    return v;
}

// The returned recipe captures its settings by value because it runs after this call has returned.
// The default noise of -200 dBFS is far below one 16-bit step. With the default times the signal
// lasts 80 + 16 * (60 + 80) = 2320 ms.
Recipe AllKeys(KeyShape shape, double noiseDbfs = -200, double toneMs = 60, double gapMs = 80) {
    return [=](CSignal& s, std::vector<Truth>& truth) {
        s.Noise(noiseDbfs).Gap(gapMs);
        for (char key : kAllKeys) {
            AddKey(s, truth, key, toneMs, shape);
            s.Gap(gapMs);
        }
    };
}

// ---- the rows -----------------------------------------------------------------------------

using Row = std::vector<std::string>; // one cell per decoder

// A level passes only if all 16 keys are found and nothing is added. The nominal -12 dBFS must be
// one of the steps, or every cell would read "none"; -66 plus 18 steps of 3 reaches it.
Row LevelRow(const std::vector<Decoder>& decoders) {
    Row row;
    const auto values = Steps(-66, 0, 3);
    for (const Decoder& d : decoders) {
        std::vector<bool> pass;
        for (double level : values) {
            const Match m = Run(d, AllKeys({level, 0, 0}));
            pass.push_back(m.matched == 16 && m.extra == 0);
        }
        row.push_back(Range(values, pass, -12));
    }
    return row;
}

// Both seeds must be perfect for an SNR to pass, hence 32 matches. The nominal value is the
// cleanest end of the sweep, so a range reads "x..30", with x the lowest SNR reached without a
// failure on the way down.
std::pair<Row, Row> NoiseRows(const std::vector<Decoder>& decoders) {
    Row range;
    Row extras;
    const auto values = Steps(-6, 30, 1);
    for (const Decoder& d : decoders) {
        std::vector<bool> pass;
        int extra = 0;
        for (double snr : values) {
            // two tones of amplitude A carry A^2 of power; the noise's RMS is A / 10^(snr/20)
            const double level = -12;
            int matched = 0;
            int extraHere = 0;
            for (std::uint32_t seed = 1; seed <= 2; ++seed) {
                // At an SNR of 6 dB the noise is set to -12 - 6 = -18 dBFS.
                const Match m = Run(d, AllKeys({level, 0, 0}, level - snr), seed);
                matched += m.matched;
                extraHere += m.extra;
            }
            pass.push_back(matched == 32 && extraHere == 0);
            // Extra keys below 0 dB still fail that step, but are left out of the second row,
            // which covers 0 dB and up.
            extra += snr >= 0 ? extraHere : 0;
        }
        range.push_back(Range(values, pass, 30));
        extras.push_back(std::to_string(extra));
    }
    return {range, extras};
}

std::pair<Row, Row> TwistRows(const std::vector<Decoder>& decoders) {
    Row range;
    Row extras;
    const auto values = Steps(-14, 18, 1);
    for (const Decoder& d : decoders) {
        std::vector<bool> pass;
        int extra = 0;
        for (double twist : values) {
            // row - column = twist, the stronger tone at -8 dBFS
            const double row = twist >= 0 ? -8 : -8 + twist;
            // The second field is the column's level relative to the row. Twist 8 gives a row at
            // -8 and a column at -16 dBFS; twist -14 gives a row at -22 and a column at -8.
            const Match m = Run(d, AllKeys({row, -twist, 0}));
            pass.push_back(m.matched == 16 && m.extra == 0);
            extra += m.extra;
        }
        range.push_back(Range(values, pass, 0));
        extras.push_back(std::to_string(extra));
    }
    return {range, extras};
}

std::tuple<Row, Row, Row> DeviationRows(const std::vector<Decoder>& decoders) {
    Row range;
    Row beyond;
    Row extras;
    const auto values = Steps(-6, 6, 0.5);
    for (const Decoder& d : decoders) {
        std::vector<bool> pass;
        int far = 0;
        int extra = 0;
        for (double dev : values) {
            // The sweep is in per cent, while the shape takes a fraction: 1.5 becomes 0.015.
            const Match m = Run(d, AllKeys({-10, 0, dev / 100}));
            pass.push_back(m.matched == 16 && m.extra == 0);
            // Far off frequency no key should be accepted, so a correctly named key counts here
            // just like an extra one. Nearer in, only extra keys are counted, and missed ones show
            // in the range.
            if (std::abs(dev) >= 3.5) {
                far += m.matched + m.extra;
            } else {
                extra += m.extra;
            }
        }
        range.push_back(Range(values, pass, 0));
        beyond.push_back(std::to_string(far));
        extras.push_back(std::to_string(extra));
    }
    return {range, beyond, extras};
}

std::pair<Row, Row> DurationRows(const std::vector<Decoder>& decoders) {
    Row all;
    Row none;
    const auto values = Steps(5, 60, 2.5);
    for (const Decoder& d : decoders) {
        double allFrom = -1;
        double noneUpTo = -1;
        bool noneSoFar = true;
        for (double ms : values) {
            const Match m = Run(d, AllKeys({-10, 0, 0}, -200, ms, 80));
            // This stays false once any key has been found, so noneUpTo is the longest duration of
            // an unbroken silent run from the shortest tone up.
            noneSoFar = noneSoFar && m.matched + m.extra == 0;
            if (noneSoFar) {
                noneUpTo = ms;
            }
            const bool full = m.matched == 16 && m.extra == 0;
            if (full && allFrom < 0) {
                allFrom = ms;
            } else if (!full) {
                // A failure discards the earlier start, so what remains is the shortest duration
                // from which every longer one in the sweep passes. Passing at 30, failing at 32.5
                // and passing from 35 on gives ">= 35"; failing at the longest gives "none".
                allFrom = -1;
            }
        }
        all.push_back(allFrom < 0 ? "none" : std::string(">= ") + Num(allFrom));
        none.push_back(noneUpTo < 0 ? "none" : std::string("<= ") + Num(noneUpTo));
    }
    return {all, none};
}

// Sends every key twice with the gap between the two presses and notes both in the truth, so the
// number matched tells the outcomes apart: 16 of 32 with no extras is taken as each pair read as
// one press, 32 as each pair read as two. Gaps with any other result fall in neither row.
std::pair<Row, Row> BreakRows(const std::vector<Decoder>& decoders) {
    Row bridged;
    Row split;
    const auto values = std::vector<double>{2, 4, 6, 8, 10, 12, 15, 20, 25, 30, 35, 40, 45, 50, 60, 80};
    for (const Decoder& d : decoders) {
        double bridgedUpTo = -1;
        double splitFrom = -1;
        bool bridging = true;
        for (double gap : values) {
            const Recipe recipe = [gap](CSignal& s, std::vector<Truth>& truth) {
                s.Gap(80);
                for (char key : kAllKeys) {
                    AddKey(s, truth, key, 60, {-10, 0, 0});
                    s.Gap(gap);
                    AddKey(s, truth, key, 60, {-10, 0, 0});
                    // This longer pause keeps one pair apart from the next, so that only the gap
                    // inside a pair is under test.
                    s.Gap(100);
                }
            };
            const Match m = Run(d, recipe);
            bridging = bridging && m.matched == 16 && m.extra == 0;
            if (bridging) {
                bridgedUpTo = gap;
            }
            const bool two = m.matched == 32 && m.extra == 0;
            if (two && splitFrom < 0) {
                splitFrom = gap;
            } else if (!two) {
                // As with durations, a failure at a longer gap cancels an earlier success, so only
                // a limit that holds to the end of the sweep is reported.
                splitFrom = -1;
            }
        }
        bridged.push_back(bridgedUpTo < 0 ? "none" : std::string("<= ") + Num(bridgedUpTo));
        split.push_back(splitFrom < 0 ? "none" : std::string(">= ") + Num(splitFrom));
    }
    return {bridged, split};
}

// The same key pressed again after a pause of 40 to 80 ms, at its own length and 0 to 9 dB
// louder or softer, and beside it a line's echo of a key: a copy of the same length, 7 to 15 dB
// down, starting one echo delay after the key's start (its pause after the key 40 to 75 ms).
// Every key once per (level step, pause): all 16 keys with both cases. A second press missed
// counts against the first row (as would a first press missed), an echo copy reported as a
// key against the second.
std::pair<Row, Row> RepeatRows(const std::vector<Decoder>& decoders) {
    Row second;
    Row folded;
    const std::vector<double> steps = {-9, -6, -3, 0, 3, 6, 9};
    const std::vector<double> pausesMs = {40, 50, 60, 70, 80};
    for (const Decoder& d : decoders) {
        int presses = 0;
        int missed = 0;
        int echoes = 0;
        int reported = 0;
        // The seed starts again at 1 for each decoder and rises once per level step and pause, so
        // all decoders are given the same 35 recipes.
        std::uint32_t seed = 1;
        for (double step : steps) {
            for (double pauseMs : pausesMs) {
                // The seed is copied into the recipe here, before the increment in the call to
                // Run, so the recipe's random draws and the signal use the same number. All draws
                // come from one generator in order: adding or moving one changes everything drawn
                // after it.
                const Recipe recipe = [step, pauseMs, seed](CSignal& s, std::vector<Truth>& truth) {
                    std::mt19937 random(seed);
                    auto uniform = [&random](double lo, double hi) {
                        return std::uniform_real_distribution<double>(lo, hi)(random);
                    };
                    s.Noise(-60).Gap(100);
                    for (char key : kAllKeys) {
                        // a second press has its own length: 10 to 30 ms longer or shorter
                        const double first = uniform(50, 100);
                        // The length difference is what sets a second press apart from an echo,
                        // which keeps the length of its key. Going longer below 75 ms and shorter
                        // from there on keeps the second press between 45 and 105 ms.
                        const double other = first + (first < 75 ? 1 : -1) * uniform(10, 30);
                        const double level = uniform(-30, -12);
                        AddKey(s, truth, key, first, {level, 0, 0});
                        s.Gap(pauseMs);
                        AddKey(s, truth, key, other, {level + step, 0, 0});
                        s.Gap(150);
                        const double ms = uniform(50, 100);
                        const double echoLevel = level - uniform(7, 15);
                        AddKey(s, truth, key, ms, {level, 0, 0});
                        // The echo is added with Key and not AddKey, so it is not in the truth and
                        // a decoder that reports it gets an extra key.
                        s.Gap(uniform(40, 75)).Key(key, ms, {echoLevel, 0, 0}, Placement::Left).Gap(150);
                    }
                };
                const Match m = Run(d, recipe, seed++);
                presses += 16;
                echoes += 16;
                // Each group puts three true presses of one key in the truth: the first, the
                // second and the one that is echoed. As they are the same key, the count decides:
                // two found in a group is one missed, four is one extra.
                missed += 16 * 3 - m.matched;
                reported += m.extra;
            }
        }
        // Over 35 recipes there are 35 * 16 = 560 second presses, so three missed keys give "557
        // of 560".
        second.push_back(std::to_string(presses - missed) + " of " + std::to_string(presses));
        folded.push_back(std::to_string(echoes - reported) + " of " + std::to_string(echoes));
    }
    return {second, folded};
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// 3 for 1 2 3 4. The -1 for an empty list cannot be mistaken for a result, since the errors are
// absolute values.
double Median(std::vector<double> v) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Pools the errors of up to 64 keys, four seeds of 16, and only matched keys contribute. A decoder
// that gives no start or no end times leaves that list empty and gets "-"; the raw detector has
// starts but no ends.
std::pair<Row, Row> TimingRows(const std::vector<Decoder>& decoders) {
    Row start;
    Row end;
    for (const Decoder& d : decoders) {
        std::vector<double> s;
        std::vector<double> e;
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const Recipe recipe = [seed](CSignal& sig, std::vector<Truth>& truth) {
                std::mt19937 random(seed);
                sig.Noise(-40).Gap(50);
                for (char key : kAllKeys) {
                    const double ms = std::uniform_real_distribution<double>(40, 120)(random);
                    const double level = std::uniform_real_distribution<double>(-30, -8)(random);
                    AddKey(sig, truth, key, ms, {level, 0, 0});
                    sig.Gap(std::uniform_real_distribution<double>(50, 120)(random));
                }
            };
            const Match m = Run(d, recipe, seed);
            s.insert(s.end(), m.startErr.begin(), m.startErr.end());
            e.insert(e.end(), m.endErr.begin(), m.endErr.end());
        }
        const double ms = Median(s);
        const double me = Median(e);
        start.push_back(ms < 0 ? "-" : Num(std::round(ms * 10) / 10) + " ms");
        end.push_back(me < 0 ? "-" : Num(std::round(me * 10) / 10) + " ms");
    }
    return {start, end};
}

// ---- talk-off -----------------------------------------------------------------------------

// Keys per minute over every file of a class, at the decoder's rate.
std::string TalkOff(const Decoder& d, const std::string& dir, const std::string& cls, std::string* detail) {
    double minutes = 0;
    int keys = 0;
    if (dir.empty() || !std::filesystem::is_directory(dir)) {
        return "-";
    }
    std::vector<std::filesystem::path> files;
    // The leading dash matters: without it, the suffix for 8000 would also match files ending in
    // 48000.raw.
    const std::string suffix = std::string("-") + std::to_string(d.rate) + ".raw";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The first test is a starts-with check. The size test must come before the comparison, as
        // the subtraction would wrap around for a name shorter than the suffix.
        if (name.rfind(cls + "-", 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified, so sorting keeps the list of false keys in the same order
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const Mono mono = ReadRaw(file);
        const auto found = d.run(mono, d.rate);
        // Samples divided by samples per minute: 480000 samples at 8000 Hz are one minute.
        minutes += mono.size() / (60.0 * d.rate);
        keys += static_cast<int>(found.size());
        if (detail != nullptr && !found.empty()) {
            std::string k;
            for (const Found& f : found) {
                k += f.key;
            }
            *detail += std::string(d.name) + " " + file.filename().string() + ": " + k + "\n";
        }
    }
    // No matching file, or only empty ones, gives "-" instead of a division by zero.
    if (minutes <= 0) {
        return "-";
    }
    // Three keys in 12.34 minutes print as "0.24 (3 in 12.3 min)".
    return Num(std::round(keys / minutes * 100) / 100) + std::string(" (") + std::to_string(keys) + " in " +
           Num(std::round(minutes * 10) / 10) + " min)";
}

// White, then pink-ish (first-order low-passed) noise at several levels.
Mono NoiseMaterial(std::uint32_t rate) {
    // The fixed seed gives decoders with the same rate identical noise.
    std::mt19937 random(11);
    Mono mono;
    for (double dbfs : {-10.0, -20.0, -35.0, -50.0}) {
        // The level sets the RMS value: -20 dBFS is a standard deviation of about 3277.
        std::normal_distribution<double> n(0, 32767 * std::pow(10, dbfs / 20));
        double lp = 0;
        for (std::uint32_t i = 0; i < rate * 15; ++i) {
            const double w = n(random);
            // The factor 0.44 keeps the filtered noise at nearly the level of the white: 0.44^2 /
            // (1 - 0.9^2) is about 1.02 in power. The filter also runs through the white half, so
            // it has settled when its output takes over.
            lp = 0.9 * lp + 0.44 * w;
            const double v = i < rate * 15 / 2 ? w : lp;
            // Peaks beyond 16 bits must be clamped first, because converting an out-of-range
            // double to an integer is undefined.
            mono.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
        }
    }
    return mono;
}

void PrintRow(const char* property, const char* want, const Row& cells) {
    std::printf("| %s | %s |", property, want);
    for (const std::string& c : cells) {
        std::printf(" %s |", c.c_str());
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // The option is recognised only as the first argument, and the directory then moves to the
    // second place. Without a directory the speech and music cells read "-".
    const bool talkOffOnly = argc > 1 && std::strcmp(argv[1], "--talk-off") == 0;
    const int dirArg = talkOffOnly ? 2 : 1;
    const std::string dir = argc > dirArg ? argv[dirArg] : "";
    const bool multimon = MultimonInstalled();
    const auto decoders = Decoders(multimon);
    std::printf("| property | wanted |");
    for (const Decoder& d : decoders) {
        std::printf(" %s |", d.name);
    }
    std::printf("\n|---|---|");
    for (std::size_t i = 0; i < decoders.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    // Flushed after each group of rows, so that results appear during a long sweep even when the
    // output goes to a pipe or a file.
    std::fflush(stdout);

    std::string detail;
    Row speech, music, noise;
    for (const Decoder& d : decoders) {
        speech.push_back(TalkOff(d, dir, "speech", &detail));
        music.push_back(TalkOff(d, dir, "music", &detail));
        const Mono n = NoiseMaterial(d.rate);
        // The minute is the noise material's length, four levels of 15 seconds; change both
        // together.
        noise.push_back(std::to_string(d.run(n, d.rate).size()) + " in 1 min");
    }
    PrintRow("speech, keys/min", "0", speech);
    PrintRow("music, keys/min", "0", music);
    PrintRow("noise, keys", "0", noise);
    std::fflush(stdout);
    // Leaves before the sweeps; the noise row has been printed by then as well.
    if (talkOffOnly) {
        if (!detail.empty()) {
            std::printf("\nfalse keys by file:\n%s", detail.c_str());
        }
        return 0;
    }
    PrintRow("level per tone, dBFS (all 16 keys)", "-6..-45", LevelRow(decoders));
    std::fflush(stdout);
    const auto [snr, snrExtra] = NoiseRows(decoders);
    PrintRow("SNR, dB (all keys, 2 seeds)", "down to 6", snr);
    PrintRow("extra keys at SNR >= 0 dB", "0", snrExtra);
    std::fflush(stdout);
    const auto [twist, twistExtra] = TwistRows(decoders);
    PrintRow("twist row-col, dB", "-4..8", twist);
    PrintRow("extra keys, twist -14..18", "0", twistExtra);
    std::fflush(stdout);
    const auto [dev, devFar, devExtra] = DeviationRows(decoders);
    PrintRow("deviation, %", "-1.5..1.5", dev);
    PrintRow("keys at |dev| >= 3.5 %", "0", devFar);
    PrintRow("extra keys, |dev| < 3.5 %", "0", devExtra);
    std::fflush(stdout);
    const auto [all, none] = DurationRows(decoders);
    PrintRow("duration, all keys, ms", ">= 40", all);
    PrintRow("duration, no key, ms", "<= 20", none);
    std::fflush(stdout);
    const auto [bridged, split] = BreakRows(decoders);
    PrintRow("break bridged, ms", "<= 10", bridged);
    PrintRow("break splits, ms", ">= 40", split);
    std::fflush(stdout);
    const auto [again, folded] = RepeatRows(decoders);
    PrintRow("same key again after 40-80 ms, -9..+9 dB: found", "all", again);
    PrintRow("its line echo (same length, 7-15 dB down): folded", "all", folded);
    std::fflush(stdout);
    const auto [start, end] = TimingRows(decoders);
    PrintRow("start error, median", "<= 10 ms", start);
    PrintRow("end error, median", "<= 10 ms", end);
    // The details wait until the last row is out, because text between rows would break the
    // Markdown table.
    if (!detail.empty()) {
        std::printf("\nfalse keys by file:\n%s", detail.c_str());
    }
    return 0;
}
