// quavix-decode on real wave files and on standard input: the keys and their times at every
// rate and channel mode, every file layout, and the machine-readable outputs.
#include "decode_test_support.h"

#include <bit>
#include <cmath>
#include <cstring>

using namespace decode_test;
using quavix::test::CSignal;
using quavix::test::KeyShape;
using quavix::test::Placement;
using quavix::test::PlacementForMode;

namespace {

// Together these keys use each of the four row and four column tones. None repeats, so every
// change of key is a new press.
const std::string kKeys = "159D#*0A";

using Span = quavix::test::ToneSpan;

// The keys with gaps between, placed for the channel mode; the tone spans in frames.
CSignal KeySignal(std::uint32_t rate, Placement where, std::vector<Span>& spans, double noiseDbfs = -200) {
    CSignal signal(rate, rate);
    signal.Noise(noiseDbfs).Gap(50);
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // Each key gets a shape of its own: the first value falls from -10 to -17 over the eight
        // keys, the second cycles through -1, 0 and 1.
        const KeyShape shape{-10.0 - static_cast<double>(i), static_cast<double>(i % 3) - 1.0};
        signal.Key(kKeys[i], 60, shape, where, spans).Gap(60);
    }
    return signal;
}

// The mode is passed to --channel; channels and bits describe the layout of the file written.
struct FileCase {
    std::uint32_t rate;
    int mode;
    int channels;
    int bits;
};

// Seven rates by four modes in 16-bit stereo give 28 cases; mono and 8-bit layouts at three rates
// add 9, so 37 in all, no two alike.
std::vector<FileCase> FileCases() {
    std::vector<FileCase> cases;
    for (std::uint32_t rate : {8000U, 11025U, 16000U, 22050U, 32000U, 44100U, 48000U}) {
        for (int mode = 0; mode < 4; ++mode) {
            cases.push_back({rate, mode, 2, 16});
        }
    }
    for (std::uint32_t rate : {8000U, 22050U, 48000U}) {
        cases.push_back({rate, 0, 1, 16});
        cases.push_back({rate, 2, 1, 8});
        cases.push_back({rate, 1, 2, 8});
    }
    return cases;
}

class DecodeFile : public ::testing::TestWithParam<FileCase> {};

// Writes the keys to a file, decodes it with --raw, and holds each printed time against the span
// in which that key's tone was placed.
TEST_P(DecodeFile, PrintsEachKeyOnceAtItsTime) {
    const FileCase& c = GetParam();
    TempFolder folder;
    std::vector<Span> spans;
    // A mono file has no sides to place tones on, so it takes Both whatever its mode.
    const CSignal signal =
        KeySignal(c.rate, c.channels == 2 ? PlacementForMode(c.mode) : Placement::Both, spans);
    const std::string file = folder.File("keys.wav");
    ASSERT_TRUE(quavix::test::WriteWav(file, c.rate, c.channels, c.bits, signal.Frames()));

    const auto result = Decode({"--raw", "--channel", std::to_string(c.mode), file});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto presses = ParsePresses(result.out);
    // This must stop the test on a mismatch: the loop below pairs presses[i] with spans[i], which
    // needs one press for each key, in order.
    ASSERT_EQ(Keys(presses), kKeys) << result.out;
    // A press is reported at the decision that first recognised it: after the tone began and
    // within one and a third blocks of its start.
    const double n = static_cast<double>((51 * c.rate / 1000) / 2);
    // At 8000 Hz n is 51 * 8000 / 1000 / 2 = 204 frames, so a press may come up to 272 + 1 frames,
    // about 34 ms, after its tone began. The 0.0005 s covers rounding to three decimals.
    for (std::size_t i = 0; i < presses.size(); ++i) {
        EXPECT_GT(presses[i].first, static_cast<double>(spans[i].begin) / c.rate) << presses[i].second;
        EXPECT_LE(presses[i].first, (static_cast<double>(spans[i].begin) + n * 4 / 3 + 1) / c.rate + 0.0005)
            << presses[i].second;
    }
    // Every line is "<seconds with 3 decimals> <key>".
    for (const std::string& line : Lines(result.out)) {
        // In "0.085 1" the dot is at 1, the space at 5 and the length is 7: three decimals, one
        // space and a single key character.
        const auto dot = line.find('.');
        EXPECT_TRUE(dot != std::string::npos && line.size() == dot + 6 && line[dot + 4] == ' ') << line;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesModesLayouts, DecodeFile, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) {
                             // Test names must be unique and hold only letters, digits and
                             // underscores, so all four fields go in, as in
                             // 8000Hz_mode0_2ch_16bit.
                             const FileCase& c = info.param;
                             return std::to_string(c.rate) + "Hz_mode" + std::to_string(c.mode) + "_" +
                                    std::to_string(c.channels) + "ch_" + std::to_string(c.bits) + "bit";
                         });

// --events, --trace and both together describe the same decisions.
TEST(DecodeOutputs, EventsAndTraceAgree) {
    // Decodes one file four times. The combined --trace --events output is split back into its two
    // kinds of line and the presses are worked out from it; each must then equal, byte for byte,
    // what the tool prints in that mode alone.
    TempFolder folder;
    for (std::uint32_t rate : {8000U, 44100U}) {
        std::vector<Span> spans;
        const CSignal signal = KeySignal(rate, Placement::Both, spans, -45);
        const std::string file = folder.File("keys.wav");
        ASSERT_TRUE(quavix::test::WriteWav(file, rate, 1, 16, signal.Frames()));
        const auto events = Decode({"--events", file});
        const auto trace = Decode({"--trace", file});
        const auto both = Decode({"--trace", "--events", file});
        const auto presses = Decode({"--raw", file});
        ASSERT_EQ(events.status + trace.status + both.status + presses.status, 0);

        std::string eventLines;
        std::string traceLines;
        std::string pressLines;
        const std::vector<Event> parsed = ParseEvents(both.out);
        // Both point into parsed, which must not change during the loop: record is the current
        // decision's magnitudes, key its key event or null.
        const Event* record = nullptr;
        const Event* key = nullptr;
        // The keys of the previous and the current decision, 0 for none.
        char lastKey = 0;
        char decisionKey = 0;
        std::size_t decisions = 0;
        for (const Event& e : parsed) {
            ASSERT_NE(e.kind, Event::Other) << e.line;
            (e.kind == Event::Trace ? traceLines : eventLines) += e.line + "\n";
            // Magnitudes open a decision. Clearing key here keeps the previous decision's key from
            // being taken for this one's.
            if (e.kind == Event::Magnitudes) {
                record = &e;
                key = nullptr;
            } else if (e.kind == Event::Maximum) {
                ASSERT_NE(record, nullptr);
                EXPECT_EQ(e.n, record->n);
                const double row =
                    std::max(std::max(record->p[0], record->p[1]), std::max(record->p[2], record->p[3]));
                const double column =
                    std::max(std::max(record->p[4], record->p[5]), std::max(record->p[6], record->p[7]));
                // Narrowing both sides to float ignores digits beyond that precision.
                EXPECT_EQ(static_cast<float>(e.value), static_cast<float>(std::max(row, column))) << e.line;
                // Moving the key on at each decision makes a held key count once and a gap end it:
                // decisions 5, 5, none, 5 give two presses.
                lastKey = decisionKey;
                decisionKey = 0;
                ++decisions;
            } else if (e.kind == Event::Key) {
                EXPECT_EQ(e.n, record->n);
                key = &e;
                decisionKey = e.key;
                if (decisionKey != lastKey) {
                    char text[32];
                    // The same form as a --raw line: n = 408 at 8000 Hz gives "0.051".
                    std::snprintf(text, sizeof text, "%.3f %c\n", static_cast<double>(e.n) / rate, e.key);
                    pressLines += text;
                }
            } else {
                // The trace line of a decision follows its posts and shows the block's powers.
                EXPECT_EQ(e.see, key != nullptr) << e.line;
                if (key != nullptr) {
                    EXPECT_EQ(e.key, key->key);
                }
                for (int k = 0; k < 8; ++k) {
                    // 5e-7 is half a unit in the sixth decimal, the most that rounding there can
                    // move a value; the relative part allows for large powers.
                    EXPECT_NEAR(e.p[k], record->p[k], 5e-7 + 1e-12 * record->p[k]) << e.line;
                }
            }
        }
        // Guards against output that stops early, expecting about three decisions a block: 8080
        // frames at 8000 Hz hold 39 whole blocks of 204, so more than 39 * 3 - 3 = 114 are needed.
        EXPECT_GT(decisions, signal.FrameCount() / ((51 * rate / 1000) / 2) * 3 - 3);
        EXPECT_EQ(events.out, eventLines);
        EXPECT_EQ(trace.out, traceLines);
        EXPECT_EQ(presses.out, pressLines);
        // The comparisons above only show that the outputs agree with each other; this ties them
        // to the keys that were played.
        EXPECT_EQ(Keys(ParsePresses(presses.out)), kKeys);
    }
}

// Every kernel of the engine gives the same events, byte for byte.
TEST(DecodeOutputs, EveryKernelGivesIdenticalEvents) {
    TempFolder folder;
    for (std::uint32_t rate : {8000U, 48000U}) {
        std::vector<Span> spans;
        const CSignal signal = KeySignal(rate, Placement::Opposite, spans, -35);
        const std::string file = folder.File("keys.wav");
        ASSERT_TRUE(quavix::test::WriteWav(file, rate, 2, 16, signal.Frames()));
        const auto plain = Decode({"--events", "--trace", "--channel", "3", "--kernel", "plain", file});
        ASSERT_EQ(plain.status, 0) << plain.err;
        // Without a key in the reference, kernels that all found nothing would pass as equal.
        ASSERT_NE(plain.out.find("KEY"), std::string::npos);
        for (const char* kernel : {"baseline", "avx2", "auto"}) {
            const auto other = Decode({"--events", "--trace", "--channel", "3", "--kernel", kernel, file});
            // Only status 2 together with this message skips a kernel; any other failure is caught
            // by the status check below.
            if (other.status == 2 && other.err.find("cannot run") != std::string::npos) {
                continue; // a processor without the instructions
            }
            ASSERT_EQ(other.status, 0) << other.err;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long outputs.
            EXPECT_TRUE(other.out == plain.out) << kernel << " differs from plain at " << rate << " Hz";
        }
    }
}

// The samples' bytes in the machine's own order, two for each sample; the vector's size counts
// samples, not stereo pairs.
std::string RawBytes(const std::vector<std::int16_t>& frames) {
    std::string raw(frames.size() * 2, '\0');
    std::memcpy(raw.data(), frames.data(), raw.size());
    return raw;
}

// Standard input takes raw 16-bit stereo as a capture device delivers it; a file in another
// layout is converted to exactly that: mono to both channels, 8 bits as (v - 128) * 256.
TEST(DecodeOutputs, FilesAreConvertedExactlyAsStandardInputTakesThem) {
    TempFolder folder;
    std::vector<Span> spans;
    const CSignal signal = KeySignal(11025, Placement::Both, spans, -40);
    std::vector<std::int16_t> widened8;
    std::vector<std::int16_t> monoOnBoth;
    for (std::size_t i = 0; i < signal.FrameCount(); ++i) {
        const std::int16_t left = signal.Frames()[2 * i];
        // The shift drops the low byte, rounding down: 1000 becomes byte 131 and widens to 768,
        // while -1 becomes 127 and widens to -256.
        const auto byte = static_cast<std::uint8_t>((left >> 8) + 128);
        const auto wide = static_cast<std::int16_t>((byte - 128) * 256);
        widened8.insert(widened8.end(), {wide, wide});
        monoOnBoth.insert(monoOnBoth.end(), {left, left});
    }
    struct Layout {
        int channels;
        int bits;
        // The 16-bit stereo samples that standard input must carry to match the file in this
        // layout.
        const std::vector<std::int16_t>& raw;
    };
    for (const Layout& layout :
         {Layout{2, 16, signal.Frames()}, Layout{1, 16, monoOnBoth}, Layout{1, 8, widened8}}) {
        const std::string file = folder.File("layout.wav");
        // WriteWav gets the same stereo frames for every layout, so the narrowing to mono or 8
        // bits happens there.
        ASSERT_TRUE(quavix::test::WriteWav(file, 11025, layout.channels, layout.bits, signal.Frames()));
        const auto fromFile = Decode({"--events", file});
        // Raw samples have no header, so the rate has to be given.
        const auto fromStdin = Decode({"--events", "--rate", "11025", "-"}, RawBytes(layout.raw));
        // A trailing piece of a frame is ignored.
        const auto withPartial = Decode({"--events", "--rate", "11025", "-"}, RawBytes(layout.raw) + "xyz");
        ASSERT_EQ(fromFile.status + fromStdin.status + withPartial.status, 0)
            << fromFile.err << fromStdin.err;
        EXPECT_NE(fromFile.out.find("KEY"), std::string::npos);
        EXPECT_TRUE(fromFile.out == fromStdin.out)
            << layout.channels << " channels, " << layout.bits << " bits";
        // "xyz" is one byte short of the four in a 16-bit stereo frame, so it must change nothing.
        EXPECT_TRUE(withPartial.out == fromStdin.out);
    }
}

// The tones are on the right channel only. The last three cases each add one option to the first
// case's, which finds every key, so an option lost on the way would leave the keys in the output.
TEST(DecodeOutputs, OptionsReachTheDetector) {
    TempFolder folder;
    std::vector<Span> spans;
    const CSignal signal = KeySignal(8000, Placement::Right, spans);
    const std::string file = folder.File("right.wav");
    ASSERT_TRUE(quavix::test::WriteWav(file, 8000, 2, 16, signal.Frames()));
    struct OptionCase {
        std::vector<std::string> args;
        std::string keys;
    };
    const OptionCase cases[] = {
        {{"--channel", "2"}, kKeys},
        {{"--channel", "1"}, ""},                       // the left channel is silent
        {{"--channel", "2", "--threshold", "1e9"}, ""}, // replaces the rate's table value
        {{"--channel", "2", "--snr-db", "-60"}, ""},    // every tone counts as a peak
        {{"--channel", "2", "--twist-db", "10"}, ""},   // the row must be ten times the column
    };
    for (const OptionCase& c : cases) {
        // A copy, since --raw goes in front and the file name at the end while the case stays as
        // it is.
        auto args = c.args;
        args.insert(args.begin(), "--raw");
        args.push_back(file);
        const auto result = Decode(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Keys(ParsePresses(result.out)), c.keys) << c.args[1];
    }
}

} // namespace
