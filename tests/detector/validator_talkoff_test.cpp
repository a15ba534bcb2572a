// The key validator hears no key in speech, music or noise.
#include "PressLog.h"
#include "detector/KeyValidator.h"
#include "tests/support/TalkOff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using quavix::test::Instrument;

// Takes the whole recording in one call and reads the keys only after Finish. The log is declared
// before the validator that holds its address, so it is destroyed after it.
std::string Validate(const std::vector<std::int16_t>& mono, std::uint32_t rate) {
    CPressLog keys;
    CKeyValidator validator(&keys);
    validator.Restart(rate);
    std::vector<double> x(mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        // Full scale 32767 maps to 1.0; the lowest sample, -32768, lands just past -1.0.
        x[i] = mono[i] / 32767.0;
    }
    validator.TakeSamples(x.data(), x.size());
    validator.Finish();
    return keys.Keys();
}

struct Voice {
    const char* voice;
    const char* text;
};

TEST(ValidatorTalkOff, NoKeyFromSpeech) {
    const Voice voices[] = {
        {"en+f3", "Please hold the line, your call is important to us. Press one for sales."},
        {"en-us+m7", "We are sorry, all of our operators are busy at the moment, try again later."},
        {"de+f4", "Guten Tag, bitte haben Sie einen Moment Geduld, der nächste Mitarbeiter ist gleich da."},
        {"fr-fr+m3", "Bonjour, laissez-moi un message après le bip sonore et je vous rappellerai."},
        {"es+f5", "Buenos días, todos nuestros agentes están ocupados en este momento."},
        {"ru+f2", "Здравствуйте, пожалуйста, оставайтесь на линии."},
    };
    for (const Voice& v : voices) {
        std::vector<std::int16_t> mono;
        std::uint32_t rate = 0;
        // The skip returns from the whole test, so the remaining voices are not tried either.
        if (!quavix::test::Speak(v.voice, v.text, mono, rate)) {
            GTEST_SKIP() << "espeak-ng is missing";
        }
        // Speak sets the rate, so each voice is checked at two fixed rates and then, unresampled,
        // at its own.
        for (std::uint32_t to : {8000u, 48000u}) {
            EXPECT_EQ(Validate(quavix::test::Resample(mono, rate, to), to), "") << v.voice << " at " << to;
        }
        EXPECT_EQ(Validate(mono, rate), "") << v.voice;
    }
}

TEST(ValidatorTalkOff, NoKeyFromMusic) {
    const Instrument instruments[] = {Instrument::Organ, Instrument::Piano, Instrument::Strings, Instrument::Flute};
    std::uint32_t seed = 1;
    for (Instrument instrument : instruments) {
        for (std::uint32_t rate : {8000u, 44100u}) {
            // The seed advances on each pass, giving the eight instrument and rate pairs seeds 1
            // to 8 in loop order.
            const auto music = quavix::test::SynthMusic(instrument, rate, rate == 8000 ? 5.0 : 1.0, seed++);
            EXPECT_EQ(Validate(music, rate), "") << static_cast<int>(instrument) << " at " << rate;
        }
    }
}

TEST(ValidatorTalkOff, NoKeyFromNoise) {
    // One generator runs through all four levels, so reordering them changes the samples each one
    // gets.
    std::mt19937 random(3);
    for (double rms : {8000.0, 800.0, 30.0, 1.0}) {
        std::normal_distribution<double> n(0, rms);
        std::vector<std::int16_t> mono(8000 * 5);
        double lp = 0;
        for (std::size_t i = 0; i < mono.size(); ++i) {
            const double w = n(random);
            // The filter also runs through the first half, so it has settled when its output takes
            // over at sample 20000. Its RMS gain is 0.3 / sqrt(1 - 0.81), about 0.69: 8000 in
            // gives roughly 5500 out.
            lp = 0.9 * lp + 0.3 * w; // the second half low-passed
            // Clamped before the cast, as converting an out-of-range double is undefined; at RMS
            // 8000 that takes a peak just over four sigma. The cast truncates toward zero, so at
            // RMS 1 about two thirds of the unfiltered samples become 0.
            mono[i] = static_cast<std::int16_t>(std::clamp(i < mono.size() / 2 ? w : lp, -32768.0, 32767.0));
        }
        EXPECT_EQ(Validate(mono, 8000), "") << rms;
    }
}

} // namespace
