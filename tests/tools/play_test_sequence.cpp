// The DTMF synthesis of quavix-play: key table, lengths, the tones' frequencies and levels,
// and the settings it refuses.
#include "tools/quavix-play/DtmfSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Amplitude of the sine at frequency f in the first channel of frames [begin, begin + count),
// by a Hann-windowed correlation (its leakage from the neighbouring tones is negligible).
double ToneAmplitude(const std::vector<std::int16_t>& samples, unsigned channels, std::size_t beginFrame,
                     std::size_t frames, double f, double rate) {
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        // The weight is 0 at n = 0 and peaks at the middle: for 4 frames it runs 0, 0.5, 1, 0.5.
        // At least two frames are needed, or the weights sum to 0 and the result is not a number.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / frames);
        // The phase counts from the window's start, not from the recording's; that only turns the
        // sum, whose magnitude alone is used.
        const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(n) / rate;
        sum += w * static_cast<double>(samples[(beginFrame + n) * channels]) * std::polar(1.0, -phase);
        weights += w;
    }
    // A real sine of amplitude A correlates to A / 2 times the weights, the other half lying at
    // -f, hence the 2. Dividing by 32767 makes full scale 1.0.
    return 2.0 * std::abs(sum) / weights / 32767.0;
}

TEST(DtmfSequenceTest, KeyTableGivesTheRowAndColumnTones) {
    struct Row {
        char key;
        double row;
        double column;
    };
    const Row rows[] = {
        {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'A', 697, 1633}, {'4', 770, 1209},
        {'5', 770, 1336}, {'6', 770, 1477}, {'B', 770, 1633}, {'7', 852, 1209}, {'8', 852, 1336},
        {'9', 852, 1477}, {'C', 852, 1633}, {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477},
        {'D', 941, 1633}, {'a', 697, 1633}, {'b', 770, 1633}, {'c', 852, 1633}, {'d', 941, 1633},
    };
    for (const Row& r : rows) {
        const auto tones = DtmfSequence::TonesOf(r.key);
        // Stops the test here, since reading an empty optional below would be undefined.
        ASSERT_TRUE(tones.has_value()) << r.key;
        EXPECT_EQ(tones->row, r.row) << r.key;
        EXPECT_EQ(tones->column, r.column) << r.key;
    }
    // '/' and ':' are the ASCII neighbours of '0' and '9', which a digit range off by one would
    // let in; '\0' would match the terminator in a strchr lookup.
    for (const char bad : {'E', 'e', 'x', ' ', '+', '\0', '/', ':'}) {
        EXPECT_FALSE(DtmfSequence::TonesOf(bad).has_value()) << static_cast<int>(bad);
    }
}

TEST(DtmfSequenceTest, EachKeyIsItsToneThenSilenceOnBothChannels) {
    struct Row {
        std::uint32_t rate;
        std::uint32_t toneMs;
        std::uint32_t gapMs;
        std::size_t toneFrames;
        std::size_t gapFrames;
    };
    // Lengths round down: at 11025 Hz, 70 ms is 771.75 frames, so 771, and 50 ms is 551.25, so
    // 551. The last row has keys that follow each other without silence.
    const Row rows[] = {{8000, 70, 50, 560, 400}, {11025, 70, 50, 771, 551}, {44100, 40, 0, 1764, 0}};
    for (const Row& r : rows) {
        DtmfSequence::Settings s;
        s.rate = r.rate;
        s.toneMs = r.toneMs;
        s.gapMs = r.gapMs;
        const DtmfSequence sequence(s);
        const std::string keys = "7#";
        ASSERT_EQ(sequence.Check(keys), "");
        const auto samples = sequence.Synthesise(keys, 2);
        const std::size_t perKey = r.toneFrames + r.gapFrames;
        // Two keys on two channels: at 8000 Hz a key takes 960 frames, giving 3840 interleaved
        // samples, while Frames counts 1920 because it leaves the channels out.
        ASSERT_EQ(samples.size(), 2 * 2 * perKey) << r.rate;
        EXPECT_EQ(sequence.Frames(keys), 2 * perKey);
        for (std::size_t frame = 0; frame < 2 * perKey; ++frame) {
            ASSERT_EQ(samples[2 * frame], samples[2 * frame + 1]) << "frame " << frame;
            // The remainder is the position within the key. The last key has its gap too.
            if (frame % perKey >= r.toneFrames) {
                ASSERT_EQ(samples[2 * frame], 0) << "gap frame " << frame;
            }
        }
        EXPECT_EQ(sequence.Synthesise(keys, 1).size(), 2 * perKey);
    }
}

TEST(DtmfSequenceTest, TonesHaveTheLevelAndTwistAskedFor) {
    struct Row {
        double levelDb;
        double twistDb;
    };
    // The level is the row tone's, and the twist is added to it for the column tone: -20 with -4
    // puts 770 Hz at -20 dB and 1336 Hz at -24 dB.
    const Row rows[] = {{-10.0, 0.0}, {-20.0, -4.0}, {-12.0, 3.0}};
    const double allTones[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
    for (const Row& r : rows) {
        DtmfSequence::Settings s;
        s.levelDb = r.levelDb;
        s.twistDb = r.twistDb;
        s.toneMs = 500; // long enough that the other tones' correlation is negligible
        const DtmfSequence sequence(s);
        const auto samples = sequence.Synthesise("5", 2);
        // Only the tone is measured; with the gap in the window the amplitude would come out too
        // low.
        const auto frames = static_cast<std::size_t>(sequence.ToneFrames());
        for (const double f : allTones) {
            const double amplitude = ToneAmplitude(samples, 2, 0, frames, f, s.rate);
            const double expected = f == 770.0    ? DtmfSequence::Amplitude(r.levelDb)
                                    : f == 1336.0 ? DtmfSequence::Amplitude(r.levelDb + r.twistDb)
                                                  : 0.0;
            // The margin is 1 % of the row tone's amplitude plus about three 16-bit steps, and it
            // also bounds what may show at the six absent frequencies.
            EXPECT_NEAR(amplitude, expected, 0.01 * DtmfSequence::Amplitude(r.levelDb) + 1e-4)
                << f << " Hz at level " << r.levelDb << " twist " << r.twistDb;
        }
    }
}

TEST(DtmfSequenceTest, LoudestPairStaysWithinFullScale) {
    DtmfSequence::Settings s;
    // Together they reach about 0.999, or some 32730 of 32767, just short of clipping.
    s.levelDb = -6.03; // two tones of 0.4995 full scale
    const DtmfSequence sequence(s);
    ASSERT_EQ(sequence.Check("D"), "");
    int peak = 0;
    for (const std::int16_t v : sequence.Synthesise("0123456789ABCD*#", 1)) {
        // Widened to int, -32768 counts as 32768 and so fails the bound below.
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    EXPECT_LE(peak, 32767);
    EXPECT_GT(peak, 30000); // the peaks do meet somewhere in 70 ms
}

TEST(DtmfSequenceTest, RefusesWhatCannotMakeASequence) {
    struct Row {
        const char* what;
        std::string keys;
        DtmfSequence::Settings settings;
    };
    // Starts from the default settings, so a row differs from an accepted sequence only in what
    // its change sets.
    const auto with = [](auto change) {
        DtmfSequence::Settings s;
        change(s);
        return s;
    };
    // The rate and length rows lie one step outside their limits. In the clipping row two tones at
    // -3 dB, 0.708 each, add up to 1.416 of full scale.
    const Row rows[] = {
        {"no keys", "", {}},
        {"unknown key", "12E4", {}},
        {"space", "1 2", {}},
        {"rate too low", "1", with([](auto& s) { s.rate = 3999; })},
        {"rate too high", "1", with([](auto& s) { s.rate = 384001; })},
        {"no tone", "1", with([](auto& s) { s.toneMs = 0; })},
        {"tone too long", "1", with([](auto& s) { s.toneMs = 10001; })},
        {"gap too long", "1", with([](auto& s) { s.gapMs = 10001; })},
        {"clipping pair", "1", with([](auto& s) { s.levelDb = -3.0; })},
        {"twist clips", "1", with([](auto& s) {
             // The column tone ends at -1 dB: 0.316 + 0.891 = 1.207, over full scale although the
             // row tone alone is low.
             s.levelDb = -10.0;
             s.twistDb = 9.0;
         })},
        {"twist too wide", "1", with([](auto& s) {
             s.levelDb = -60.0;
             s.twistDb = -41.0;
         })},
        {"level too low", "1", with([](auto& s) { s.levelDb = -91.0; })},
        {"level not a number", "1", with([](auto& s) { s.levelDb = std::nan(""); })},
    };
    for (const Row& r : rows) {
        // Construction takes any settings; the refusal comes from Check, as a text that is not
        // empty.
        EXPECT_NE(DtmfSequence(r.settings).Check(r.keys), "") << r.what;
    }
    // The defaults pass with every key in both cases, so the refusals above come from the rows'
    // own changes.
    EXPECT_EQ(DtmfSequence({}).Check("0123456789ABCDabcd*#"), "");
    EXPECT_NE(DtmfSequence({}).Check("12E4").find("'E'"), std::string::npos);
}

} // namespace
