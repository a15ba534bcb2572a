// The key validator on the paths real calls take: a GSM full-rate codec (ffmpeg or sox, when
// installed), line echo, a small room and a phone's speaker held to a microphone, a low-rate
// codec's tilt and a voice over the keys. Every key of a varied sequence is found once, speech
// and music sent through GSM and the room give none, and the same key pressed again is a press
// unless it is the line's weaker copy of it.
#include "PressLog.h"
#include "detector/KeyValidator.h"
#include "tests/support/DtmfSignal.h"
#include "tests/support/Process.h"
#include "tests/support/TalkOff.h"
#include "tests/support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using quavix::test::CSignal;
using quavix::test::Instrument;
using quavix::test::KeyShape;
using quavix::test::Placement;
using Mono = std::vector<double>;

constexpr std::uint32_t kRate = 8000;
constexpr double kPi = 3.14159265358979323846;

std::string Validate(const Mono& x) {
    CPressLog keys;
    CKeyValidator validator(&keys);
    validator.Restart(kRate);
    validator.TakeSamples(x.data(), x.size());
    validator.Finish();
    return keys.Keys();
}

Mono FromInt16(const std::vector<std::int16_t>& samples) {
    Mono x(samples.size());
    std::transform(samples.begin(), samples.end(), x.begin(), [](std::int16_t v) { return v / 32767.0; });
    return x;
}

// Every key once, in a shuffled order, each with its own level (-8 to -18 dBFS per tone),
// twist (-2 to +2 dB), length (60 to 120 ms) and pause (70 to 150 ms), over faint line noise.
Mono KeySequence(std::uint32_t seed, std::string& sent) {
    std::mt19937 random(seed);
    std::string keys = "123A456B789C*0#D";
    std::shuffle(keys.begin(), keys.end(), random);
    auto uniform = [&random](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    CSignal signal(kRate, seed);
    signal.Noise(-55).Gap(200);
    for (char key : keys) {
        signal.Key(key, uniform(60, 120), KeyShape{uniform(-18, -8), uniform(-2, 2), 0}, Placement::Left);
        signal.Gap(uniform(70, 150));
    }
    signal.Gap(300);
    sent = keys;
    Mono x(signal.FrameCount());
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = signal.Frames()[i * 2] / 32767.0;
    }
    return x;
}

// ---- the paths ----------------------------------------------------------------------------

// The line's hybrid returns the call delayed and weaker.
Mono Echo(const Mono& x, double ms, double db) {
    const auto delay = static_cast<std::size_t>(ms * kRate / 1000);
    const double gain = std::pow(10.0, db / 20);
    Mono y(x.size() + delay, 0.0);
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = (i < x.size() ? x[i] : 0.0) + (i >= delay ? gain * x[i - delay] : 0.0);
    }
    return y;
}

// A small room: the direct sound and a few hundred reflections at random delays up to rt60,
// of random sign, their level falling by 60 dB over rt60, together wetDb under the direct sound.
Mono Room(const Mono& x, double rt60, double wetDb) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> when(0.002, rt60);
    std::vector<std::pair<std::size_t, double>> taps;
    double energy = 0;
    for (int i = 0; i < 300; ++i) {
        const double t = when(random);
        const double gain = std::pow(10.0, -3.0 * t / rt60) * (random() % 2 == 0 ? 1.0 : -1.0);
        taps.emplace_back(static_cast<std::size_t>(t * kRate), gain);
        energy += gain * gain;
    }
    const double scale = std::pow(10.0, wetDb / 20) / std::sqrt(energy);
    Mono y(x.size() + static_cast<std::size_t>(rt60 * kRate) + 1, 0.0);
    std::copy(x.begin(), x.end(), y.begin());
    for (const auto& [delay, gain] : taps) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            y[i + delay] += scale * gain * x[i];
        }
    }
    return y;
}

// A second-order filter by the audio cookbook's formulas: a high-pass or a low-pass at hz.
Mono Biquad(const Mono& x, double hz, bool highPass) {
    const double w = 2 * kPi * hz / kRate;
    const double alpha = std::sin(w) / (2 * 0.7071);
    const double c = std::cos(w);
    const double b0 = highPass ? (1 + c) / 2 : (1 - c) / 2;
    const double b1 = highPass ? -(1 + c) : 1 - c;
    const double a0 = 1 + alpha;
    const double a1 = -2 * c;
    const double a2 = 1 - alpha;
    Mono y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = (b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

// A phone's small speaker held to a microphone: its band, driven into soft clipping, in a room.
Mono Speaker(const Mono& x, double driveDb) {
    Mono y = Biquad(Biquad(x, 450, true), 3300, false);
    const double drive = std::pow(10.0, driveDb / 20);
    for (double& v : y) {
        v = std::tanh(drive * v) / drive;
    }
    return Room(y, 0.2, -10);
}

// GSM 06.10 full rate through ffmpeg, as call recorders store it; empty when ffmpeg is missing.
Mono Gsm(const Mono& x) {
    const std::string ffmpeg = quavix::test::FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        return {};
    }
    std::string pcm(x.size() * 2, '\0');
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(x[i], -1.0, 1.0) * 32767));
        std::memcpy(&pcm[i * 2], &v, 2);
    }
    const auto coded =
        quavix::test::RunProcess({ffmpeg, "-loglevel", "error", "-f", "s16le", "-ar", "8000", "-ac", "1",
                                  "-i", "-", "-c:a", "libgsm_ms", "-f", "wav", "-"},
                                 pcm);
    if (coded.status != 0) {
        return {};
    }
    const auto decoded = quavix::test::RunProcess(
        {ffmpeg, "-loglevel", "error", "-i", "-", "-f", "s16le", "-ar", "8000", "-ac", "1", "-"}, coded.out);
    std::vector<std::int16_t> samples(decoded.out.size() / 2);
    std::memcpy(samples.data(), decoded.out.data(), samples.size() * 2);
    return decoded.status == 0 ? FromInt16(samples) : Mono{};
}

// Runs sox with the arguments: false when it fails; what it wrote to standard output in out.
bool Sox(const std::string& sox, std::vector<std::string> arguments, std::string& out) {
    // -R: the same dither every run, so the same samples
    arguments.insert(arguments.begin(), {sox, "-R", "-q", "-V1"});
    auto result = quavix::test::RunProcess(arguments);
    out = std::move(result.out);
    return result.status == 0;
}

// The 16 keys in a file as sox makes them (each 50 ms of two sines mixed into one channel and
// brought to gainDb, 50 ms apart, the first after 0.3 s of digital silence), coded in GSM
// full rate by sox and decoded again; empty when sox is missing or cannot.
Mono SoxGsmKeys(double gainDb) {
    const std::string sox = quavix::test::FindProgram("sox");
    if (sox.empty()) {
        return {};
    }
    const std::vector<std::string> raw = {"-t", "raw", "-r", "8000", "-c",
                                          "1",  "-b",  "16", "-e",   "signed-integer"};
    std::string pcm(8000 * 2 * 3 / 10, '\0');
    for (char key : std::string("123A456B789C*0#D")) {
        double row = 0;
        double column = 0;
        quavix::test::KeyTones(key, row, column);
        std::vector<std::string> arguments = {"-n"};
        arguments.insert(arguments.end(), raw.begin(), raw.end());
        arguments.insert(arguments.end(),
                         {"-", "synth", "0.05", "sine", std::to_string(row), "sine", std::to_string(column),
                          "remix", "-", "gain", std::to_string(gainDb)});
        std::string tone;
        if (!Sox(sox, arguments, tone)) {
            return {};
        }
        pcm += tone + std::string(8000 * 2 / 20, '\0');
    }
    pcm += std::string(8000 * 2 / 2, '\0');
    const std::string plain = quavix::test::TempPath("keys.raw");
    const std::string coded = quavix::test::TempPath("keys-gsm.wav");
    std::FILE* file = std::fopen(plain.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(pcm.data(), 1, pcm.size(), file) == pcm.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        return {};
    }
    std::vector<std::string> encode = raw;
    encode.insert(encode.end(), {plain, "-e", "gsm-full-rate", coded});
    std::vector<std::string> decode = {coded};
    decode.insert(decode.end(), raw.begin(), raw.end());
    decode.push_back("-");
    std::string decoded;
    if (!Sox(sox, encode, decoded) || !Sox(sox, decode, decoded)) {
        return {};
    }
    std::vector<std::int16_t> samples(decoded.size() / 2);
    std::memcpy(samples.data(), decoded.data(), samples.size() * 2);
    return FromInt16(samples);
}

struct Path {
    const char* name;
    std::function<Mono(const Mono&)> apply;
};

const Path kPaths[] = {
    {"GSM full rate", Gsm},
    {"echo 45 ms, -8 dB", [](const Mono& x) { return Echo(x, 45, -8); }},
    {"echo 80 ms, -7 dB", [](const Mono& x) { return Echo(x, 80, -7); }},
    {"small room, 0.3 s, wet -8 dB", [](const Mono& x) { return Room(x, 0.3, -8); }},
    {"speaker to microphone, overdriven", [](const Mono& x) { return Speaker(x, 6); }},
    {"speaker through GSM", [](const Mono& x) { return Gsm(Speaker(x, 6)); }},
};

// ---- the tests ----------------------------------------------------------------------------

// How many of the sent keys were found in their order (the longest common subsequence).
int FoundInOrder(const std::string& sent, const std::string& found) {
    std::vector<std::vector<int>> l(sent.size() + 1, std::vector<int>(found.size() + 1, 0));
    for (std::size_t i = sent.size(); i-- > 0;) {
        for (std::size_t j = found.size(); j-- > 0;) {
            l[i][j] = sent[i] == found[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
        }
    }
    return l[0][0];
}

// Through each path: no key that was not sent, and of the 32 keys of two sequences at least 29
// (the goal is 95 %; a faint key through a codec at its worst may fall short).
TEST(ValidatorPaths, KeysThroughEachPath) {
    for (const Path& path : kPaths) {
        int sentCount = 0;
        int found = 0;
        std::string detail;
        for (std::uint32_t seed : {1u, 2u}) {
            std::string sent;
            const Mono through = path.apply(KeySequence(seed, sent));
            if (through.empty()) {
                GTEST_SKIP() << "ffmpeg with libgsm is missing";
            }
            const std::string keys = Validate(through);
            const int inOrder = FoundInOrder(sent, keys);
            EXPECT_EQ(static_cast<int>(keys.size()), inOrder) << path.name << ": extra keys in " << keys;
            sentCount += static_cast<int>(sent.size());
            found += inOrder;
            detail += " sent " + sent + " found " + keys;
        }
        EXPECT_GE(found, sentCount - 3) << path.name << ":" << detail;
    }
}

// GSM full rate of a file of keys as sox makes and codes it: every key. Out of silence the
// codec may start one tone of a key a frame after the other, or set the two far apart in level
// in its first frame; the first key of such a file was lost so, and at these levels others.
TEST(ValidatorPaths, EveryKeyOfASoxFileThroughGsm) {
    for (const double gainDb : {-6.0, -10.0, -12.0}) {
        const Mono keys = SoxGsmKeys(gainDb);
        if (keys.empty()) {
            GTEST_SKIP() << "sox with GSM full rate is missing";
        }
        EXPECT_EQ(Validate(keys), "123A456B789C*0#D")
            << "sox gain " << gainDb << " dB (each tone 6 dB under)";
    }
}

// Speech and music, through the codec and the room that now pass more keys, give none.
TEST(ValidatorPaths, NoKeyFromSpeechOrMusicThroughGsmOrRoom) {
    std::vector<std::pair<std::string, Mono>> material;
    const std::pair<const char*, const char*> voices[] = {
        {"en+f3", "Thank you for calling. Please enter your account number, followed by the hash key."},
        {"de+m2",
         "Bitte haben Sie einen Moment Geduld, der nächste freie Mitarbeiter ist gleich für Sie da."},
        {"fr-fr+f2", "Pour le service client, tapez un. Merci de patienter, un conseiller va vous répondre."},
    };
    for (const auto& [voice, text] : voices) {
        std::vector<std::int16_t> mono;
        std::uint32_t rate = 0;
        if (!quavix::test::Speak(voice, text, mono, rate)) {
            GTEST_SKIP() << "espeak-ng is missing";
        }
        material.emplace_back(voice, FromInt16(quavix::test::Resample(mono, rate, kRate)));
    }
    std::uint32_t seed = 7;
    for (Instrument instrument :
         {Instrument::Organ, Instrument::Piano, Instrument::Strings, Instrument::Flute}) {
        material.emplace_back("music " + std::to_string(static_cast<int>(instrument)),
                              FromInt16(quavix::test::SynthMusic(instrument, kRate, 4.0, seed++)));
    }
    for (const auto& [name, x] : material) {
        const Mono gsm = Gsm(x);
        if (!gsm.empty()) {
            EXPECT_EQ(Validate(gsm), "") << name << " through GSM";
        }
        EXPECT_EQ(Validate(Room(x, 0.3, -8)), "") << name << " in the room";
    }
}

Mono Mono16(const CSignal& signal) {
    Mono x(signal.FrameCount());
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = signal.Frames()[i * 2] / 32767.0;
    }
    return x;
}

// One key pressed twice in a room whose reverberation fills the pause between: two presses,
// whichever is the louder, and the tail swelling after the second makes no third.
TEST(ValidatorPaths, SameKeyTwiceInARoomIsTwoPresses) {
    struct Case {
        double rt60;
        double wetDb;
        double pauseMs;
        double secondDb; // the second press's level against the first's
    };
    const Case cases[] = {
        {0.3, -10, 70, 0}, {0.3, -4, 100, -6}, {0.5, -8, 100, -6}, {0.5, -6, 70, 4}, {0.5, -4, 100, 0},
    };
    for (const Case& c : cases) {
        CSignal signal(kRate, 3);
        signal.Noise(-55).Gap(200).Key('8', 90, KeyShape{-14, 1, 0}, Placement::Left).Gap(c.pauseMs);
        signal.Key('8', 90, KeyShape{-14 + c.secondDb, 1, 0}, Placement::Left).Gap(500);
        EXPECT_EQ(Validate(Room(Mono16(signal), c.rt60, c.wetDb)), "88")
            << "rt60 " << c.rt60 << " s, wet " << c.wetDb << " dB, pause " << c.pauseMs << " ms, second "
            << c.secondDb << " dB";
    }
}

// Sines of continuous phase, each at its level (dBFS peak) for each stretch: a note whose
// partials swell and fade, over faint noise.
Mono Partials(const std::vector<double>& hz, const std::vector<std::pair<double, std::vector<double>>>& stretches) {
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0, std::pow(10.0, -60 / 20.0));
    Mono x;
    for (const auto& [ms, levels] : stretches) {
        const auto n = static_cast<std::size_t>(ms * kRate / 1000);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(x.size()) / kRate;
            double v = noise(random);
            for (std::size_t k = 0; k < hz.size(); ++k) {
                v += std::pow(10.0, levels[k] / 20) * std::sin(2 * kPi * hz[k] * t);
            }
            x.push_back(v);
        }
    }
    return x;
}

// A note whose partials include a key's two tones, sounding weakly, that then swell by 12 dB for
// 80 ms above the other partials: they never rose out of what sounded, so no key. The same
// pair switched on out of the same sound is a key.
TEST(ValidatorPaths, TonesThatWereSoundingAlreadyAreNoKey) {
    const std::vector<double> hz = {697, 1209, 520, 1850, 2450};
    for (const double weakDb : {-30.0, -200.0}) {
        const std::vector<double> weak = {weakDb, weakDb, -26, -26, -26};
        const std::vector<double> swell = {-18, -18, -26, -26, -26};
        const Mono x = Partials(hz, {{300, weak}, {80, swell}, {300, weak}});
        EXPECT_EQ(Validate(x), weakDb > -100 ? "" : "1") << "the pair before at " << weakDb << " dBFS";
    }
}

// The same key again after a pause: a line's echo of the key (a copy as long as it, weaker by
// 6 dB or more) is that key, one press; a second press has its own length and is a press at any
// level, louder or softer, after any pause from 40 ms, and a copy at the key's own level is a
// press too.
TEST(ValidatorPaths, SameKeyAgainIsAPressUnlessItIsAWeakerCopy) {
    struct Case {
        double firstMs;
        double pauseMs;
        double againMs;
        double againDb; // its level against the first's
        const char* expected;
    };
    const Case cases[] = {
        // echo copies
        {50, 50, 50, -8, "5"},
        {50, 50, 50, -12, "5"},
        {90, 70, 90, -7, "5"},
        {60, 40, 62, -15, "5"},
        // copies not weaker: pressed again
        {50, 50, 50, 0, "55"},
        {50, 50, 50, -1, "55"},
        // presses of their own length
        {60, 50, 80, -8, "55"},
        {80, 60, 55, -9, "55"},
        {70, 40, 90, 9, "55"},
        {90, 75, 70, -6.5, "55"},
        {100, 54, 75, -9, "55"},
        {55, 80, 65, -7, "55"},
        {75, 45, 60, 3, "55"},
    };
    for (const Case& c : cases) {
        CSignal signal(kRate);
        signal.Noise(-60).Gap(100).Key('5', c.firstMs, KeyShape{-12, 0, 0}, Placement::Left).Gap(c.pauseMs);
        signal.Key('5', c.againMs, KeyShape{-12 + c.againDb, 0, 0}, Placement::Left).Gap(200);
        EXPECT_EQ(Validate(Mono16(signal)), c.expected)
            << c.firstMs << " ms, pause " << c.pauseMs << " ms, again " << c.againMs << " ms at " << c.againDb
            << " dB";
    }
}

// A low-rate speech codec (AMR-NB at 7.4 kb/s) tilts a key towards its column tone by up to
// 5 dB: a key sent at -4 dB twist arrives at -7 to -9 dB, nearly all of the sound still.
TEST(ValidatorPaths, KeyTiltedByACodecIsAKey) {
    for (const double twistDb : {-7.0, -8.5}) {
        CSignal signal(kRate);
        signal.Noise(-60).Gap(100);
        for (char key : std::string("159D")) {
            signal.Key(key, 70, KeyShape{-18, -twistDb, 0}, Placement::Left).Gap(100);
        }
        EXPECT_EQ(Validate(Mono16(signal)), "159D") << twistDb << " dB";
    }
}

// Keys at -20 dBFS per tone under a voice peaking at -6 dBFS: the voice takes up to half of
// the sound around them, yet they sound far more steadily than it. Two of the sixteen sit under
// the loudest syllables, where the voice takes more.
TEST(ValidatorPaths, KeysUnderAVoice) {
    std::vector<std::int16_t> speech;
    std::uint32_t rate = 0;
    if (!quavix::test::Speak("en-us",
                             "Thank you for calling. Please enter your account number, followed by the "
                             "hash key. Your call is important to us, please stay on the line.",
                             speech, rate)) {
        GTEST_SKIP() << "espeak-ng is missing";
    }
    Mono x = FromInt16(quavix::test::Resample(speech, rate, kRate));
    const double peak = std::abs(
        *std::max_element(x.begin(), x.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
    for (double& v : x) {
        v *= 0.5 / peak;
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<double> phase(0, 2 * kPi);
    const std::string keys = "123A456B789C*0#D";
    std::string sent;
    // 80 ms keys every 450 ms from 0.4 s
    for (std::size_t i = 0; i < keys.size() && 3200 + i * 3600 + 640 <= x.size(); ++i) {
        double row = 0;
        double column = 0;
        quavix::test::KeyTones(keys[i], row, column);
        const double a = std::pow(10.0, -20 / 20.0);
        const double p0 = phase(random);
        const double p1 = phase(random);
        for (std::size_t n = 0; n < 640; ++n) {
            const double t = static_cast<double>(n) / kRate;
            x[3200 + i * 3600 + n] +=
                a * (std::sin(2 * kPi * row * t + p0) + std::sin(2 * kPi * column * t + p1));
        }
        sent += keys[i];
    }
    const std::string found = Validate(x);
    EXPECT_EQ(FoundInOrder(sent, found), static_cast<int>(found.size())) << "extra keys in " << found;
    EXPECT_GE(FoundInOrder(sent, found), static_cast<int>(sent.size()) - 2)
        << "sent " << sent << " found " << found;
}

} // namespace
