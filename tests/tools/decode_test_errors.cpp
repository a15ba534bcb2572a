// quavix-decode on bad input: one line on standard error naming the file, device or option and
// the reason, nothing on standard output, exit status 2; never a crash.
#include "decode_test_support.h"

#include <cstring>
#include <fstream>

using namespace decode_test;

namespace {

// A 16-bit stereo wave file of a key, with header fields patched: (offset, value, width).
std::string PatchedWave(const TempFolder& folder, const std::string& name,
                        std::vector<std::tuple<int, std::uint32_t, int>> patches, std::size_t keepBytes = 0) {
    // The starting point is a valid wave: 100 ms at 8000 Hz is 800 stereo frames of 4 bytes, so
    // about 3200 bytes of sound behind a 44-byte header.
    quavix::test::CSignal signal(8000);
    signal.Key('5', 100);
    const std::string path = folder.File(name);
    quavix::test::WriteWav(path, 8000, 2, 16, signal.Frames());
    std::string bytes;
    {
        // The inner block closes this reader before the same path is opened again for writing
        // below.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Each patch overwrites the first width bytes at offset with those of value. On a
    // little-endian host these are its low bytes in the order a WAV stores them, so {22, 4, 2}
    // writes 04 00 over the channel count. Nothing checks the range: offset + width must lie
    // inside the file.
    for (const auto& [offset, value, width] : patches) {
        std::memcpy(bytes.data() + offset, &value, static_cast<std::size_t>(width));
    }
    // 0 keeps the whole file. The cut comes after the patches, so their offsets refer to the full
    // file even when the result is shorter.
    if (keepBytes > 0) {
        bytes.resize(keepBytes);
    }
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk when its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// One command line that must fail. The test body turns a row into a real file and arguments, since
// the temporary folder exists only while a test runs.
struct BadCase {
    const char* name;
    std::vector<std::string> args; // "{file}" stands for the case's file
    std::string file;              // which file the case makes, see below
    // Matched as a substring anywhere in the line, so a row can ask for an option's name or for a
    // longer piece of the message.
    std::string mentions;          // the error line names this
    // The default lets a row leave this out; the rows that choose a sound system fill it with
    // NAME=value strings.
    std::vector<std::string> environment = {};
};

std::vector<BadCase> BadCases() {
    // The first field ends up in the test's name, so it must be unique and made of letters, digits
    // and underscores. The last two rows set the environment so that they do not depend on the
    // machine's sound devices: one picks the simulated system, the other points PulseAudio at a
    // socket path that should not exist.
    return {
        {"missing_file", {"{file}"}, "missing", "No such file"},
        {"directory", {"{file}"}, "directory", "is a directory"},
        {"text_file", {"{file}"}, "text", "not a sound file"},
        {"empty_file", {"{file}"}, "empty", "not a sound file"},
        {"cut_in_the_header", {"{file}"}, "cut", "not a sound file"},
        {"four_channels", {"{file}"}, "4ch", "4 channels"},
        {"four_channels_mixed", {"--channel", "1", "{file}"}, "4ch", "--each-channel"},
        {"channels_beyond_the_limit", {"--each-channel", "{file}"}, "1025ch",
         "1025 channels: more than 1024, the most this build reads"},
        {"rate_too_low", {"{file}"}, "2000Hz", "sample rate 2000 Hz"},
        {"each_channel_and_channel", {"--each-channel", "--channel", "1", "{file}"}, "good", "--channel"},
        {"each_channel_and_events", {"--each-channel", "--events", "{file}"}, "good", "--events"},
        {"json_and_trace", {"--json", "--trace", "{file}"}, "good", "--trace"},
        {"format_of_a_file", {"--format", "u8", "{file}"}, "good", "--format"},
        {"channels_without_rate", {"--channels", "1", "-"}, "", "--rate"},
        {"format_unknown", {"--rate", "8000", "--format", "s24le", "-"}, "", "s24le"},
        {"channels_three", {"--rate", "8000", "--channels", "3", "-"}, "", "--channels"},
        {"jobs_zero", {"-j", "0", "{file}"}, "good", "-j"},
        {"jobs_with_stdin", {"-j", "2", "-"}, "", "-j"},
        {"files_from_missing", {"--files-from", "{file}"}, "missing", "missing.wav"},
        {"channel_4", {"--channel", "4", "{file}"}, "good", "--channel"},
        {"channel_not_a_number", {"--channel", "x", "{file}"}, "good", "--channel"},
        {"threshold_negative", {"--threshold", "-1", "{file}"}, "good", "--threshold"},
        {"twist_not_a_number", {"--twist-db", "loud", "{file}"}, "good", "--twist-db"},
        {"snr_missing_value", {"{file}", "--snr-db"}, "good", "--snr-db"},
        {"rate_with_a_file", {"--rate", "8000", "{file}"}, "good", "--rate"},
        {"seconds_without_live", {"--seconds", "2", "{file}"}, "good", "--live"},
        {"unknown_option", {"--loud", "{file}"}, "good", "--loud"},
        {"unknown_option_with_value", {"--loud=1", "{file}"}, "good", "'--loud=1'"},
        {"switch_with_value", {"--raw=yes", "{file}"}, "good", "--raw takes no value"},
        {"bad_value_after_equals", {"--channel=7", "{file}"}, "good", "--channel: '7'"},
        {"empty_value_after_equals", {"--rate=", "-"}, "", "--rate: ''"},
        {"file_and_stdin", {"{file}", "-"}, "good", "only one"},
        {"nothing_to_decode", {}, "", "nothing to decode"},
        {"stdin_without_rate", {"-"}, "", "--rate"},
        {"stdin_rate_too_low", {"--rate", "100", "-"}, "", "--rate"},
        {"kernel_unknown", {"--kernel", "gpu", "{file}"}, "good", "--kernel"},
        {"device_out_of_range", {"--live", "--device", "7"}, "", "device 7", {"QUAVIX_AUDIO=simulated"}},
        {"no_sound_server",
         {"--live"},
         "",
         "no capture device from the sound system 'pulse' (",
         {"QUAVIX_AUDIO=pulse", "PULSE_SERVER=unix:/nonexistent/quavix-test"}},
    };
}

// Makes the file a row asks for and returns its path. A kind not handled here falls through to the
// good wave, so a mistyped kind in the table gives a valid file and no complaint from this
// function.
std::string MakeFile(const TempFolder& folder, const std::string& kind) {
    // Returns a path without creating anything there; the folder is new for each test, so the file
    // cannot be left over from another row.
    if (kind == "missing") {
        return folder.File("missing.wav");
    }
    // The directory carries a .wav name, so its name alone does not tell it from a sound file.
    if (kind == "directory") {
        std::filesystem::create_directories(folder.File("dir.wav"));
        return folder.File("dir.wav");
    }
    if (kind == "text" || kind == "empty") {
        std::ofstream(folder.File(kind + ".wav")) << (kind == "text" ? "this is not sound\n" : "");
        return folder.File(kind + ".wav");
    }
    // Header offsets: 20 format tag, 22 channels, 24 rate, 28 bytes per second, 32 block
    // alignment, 34 bits per sample.
    if (kind == "cut") {
        // 30 bytes end inside the format fields: the rate at 24 to 27 is whole, the bytes per
        // second at 28 to 31 are cut in half, and no data chunk follows.
        return PatchedWave(folder, "cut.wav", {}, 30);
    }
    if (kind == "4ch") {
        // The block alignment must agree with the channels: 4 channels of 2 bytes make 8. The
        // samples and the bytes per second stay those of the stereo file.
        return PatchedWave(folder, "4ch.wav", {{22, 4, 2}, {32, 8, 2}});
    }
    if (kind == "1025ch") {
        // One channel above the limit of 1024, with the alignment to match: 1025 channels of 2
        // bytes make 2050.
        return PatchedWave(folder, "1025ch.wav", {{22, 1025, 2}, {32, 2050, 2}});
    }
    if (kind == "2000Hz") {
        // The byte rate follows the sample rate, 2000 frames of 4 bytes being 8000, so the low
        // rate is what stands out and not a contradiction between the fields.
        return PatchedWave(folder, "2000.wav", {{24, 2000, 4}, {28, 8000, 4}});
    }
    return PatchedWave(folder, "good.wav", {});
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, GivesOneLineAndStatus2) {
    const BadCase& c = GetParam();
    TempFolder folder;
    // A row without a kind reads standard input, a device or nothing, and gets no file.
    const std::string file = c.file.empty() ? "" : MakeFile(folder, c.file);
    std::vector<std::string> args;
    // Only an argument that is exactly "{file}" is replaced; one that merely contains it would be
    // passed on as written.
    for (const std::string& a : c.args) {
        args.push_back(a == "{file}" ? file : a);
    }
    const auto result = Decode(args, "", c.environment);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    const auto lines = Lines(result.err);
    // Fatal, because the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1U) << result.err;
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(lines[0].rfind("quavix-decode: ", 0), 0U) << lines[0];
    EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
    // The path is required when the file is the sole argument, and for the 1025-channel row, which
    // needs --each-channel to reach its limit. In the other rows the mentioned text is enough, as
    // most of them are about an option.
    if (!c.file.empty() && (c.args == std::vector<std::string>{"{file}"} || c.file == "1025ch")) {
        EXPECT_NE(lines[0].find(file), std::string::npos) << "the line names the file: " << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeCommandLine, HelpGoesToStandardOutputWithStatus0) {
    const auto result = Decode({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Usage: quavix-decode", 0), 0U);
    // A piece of text from further down the help, so that printing the usage line alone would not
    // pass.
    EXPECT_NE(result.out.find("MAGNITUDES n p0"), std::string::npos);
}

// --name=value means what --name value means, for every option that takes a value.
TEST(DecodeCommandLine, LongOptionsTakeTheirValueAfterAnEqualsSign) {
    quavix::test::CSignal signal(8000);
    signal.Key('7', 90).Gap(60).Key('#', 90).Gap(60);
    std::string mono;
    // Frames() interleaves left and right, so every second sample is the left side; each is
    // appended as its 2 raw bytes to give headerless s16le mono.
    for (std::size_t i = 0; i < signal.Frames().size(); i += 2) {
        mono.append(reinterpret_cast<const char*>(&signal.Frames()[i]), 2);
    }
    // The spaced form is the reference for the joined one. Its values -6 and -10 begin with a dash
    // and must still be taken as values, not as options.
    const auto spaced = Decode({"--rate", "8000", "--channels", "1", "--format", "s16le", "--channel", "1",
                                "--threshold", "20", "--twist-db", "-6", "--snr-db", "-10", "--kernel", "plain",
                                "--events", "-"},
                               mono);
    const auto joined = Decode({"--rate=8000", "--channels=1", "--format=s16le", "--channel=1", "--threshold=20",
                                "--twist-db=-6", "--snr-db=-10", "--kernel=plain", "--events", "-"},
                               mono);
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    // Makes sure there are key events to compare; two empty outputs would also be equal.
    EXPECT_NE(spaced.out.find("KEY"), std::string::npos);
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, spaced.out);
    EXPECT_EQ(joined.err, spaced.err);

    TempFolder folder;
    const std::string file = folder.File("keys.wav");
    ASSERT_TRUE(quavix::test::WriteWav(file, 8000, 2, 16, signal.Frames()));
    // The list names the same file twice: two presses in each reading give the 4 lines expected
    // below.
    std::ofstream(folder.File("list.txt")) << file << "\n" << file << "\n";
    const auto listed = Decode({"--jobs=2", "--files-from=" + folder.File("list.txt")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Lines(listed.out).size(), 4U) << listed.out;
    // The simulated sound system stands in for a real device, and 0.2 seconds ends the run by
    // itself. Just the status is checked, not what was heard.
    const auto live = Decode({"--live", "--device=1", "--seconds=0.2", "--rate=16000"}, "", {"QUAVIX_AUDIO=simulated"});
    EXPECT_EQ(live.status, 0) << live.err;
}

// A WAV whose data size is wrong decodes whole, with one warning line naming it, in its place
// among the others, and status 0: RIFF and data sizes of 0 (a recorder stopped before it fixed
// its header) included. Offset 40: the data size of the 44-byte header; 4: its RIFF size.
TEST(DecodeOddSizes, DecodeWholeWithOneWarningEach) {
    TempFolder folder;
    const std::string good = PatchedWave(folder, "good.wav", {});
    // Against the roughly 3200 bytes really there, the data sizes claimed are 0, the largest
    // 32-bit value and 1 << 20 = 1048576. The order must match that of the messages in said, which
    // are paired with these files by index.
    const std::vector<std::string> odd = {PatchedWave(folder, "zero.wav", {{40, 0, 4}}),
                                          PatchedWave(folder, "unknown.wav", {{40, 0xFFFFFFFF, 4}}),
                                          PatchedWave(folder, "large.wav", {{40, 1 << 20, 4}}),
                                          PatchedWave(folder, "riff-zero.wav", {{4, 0, 4}, {40, 0, 4}})};
    const std::vector<std::string> said = {"its data size is ", "its data size is ", "its data size is ",
                                           "its RIFF and data sizes are 0"};
    // The good file stands between the odd ones: it adds a line of output but no warning, hence
    // five lines and four warnings.
    const auto result = Decode({odd[0], good, odd[1], odd[2], odd[3]});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 5U) << result.out;
    for (const std::string& line : lines) {
        // With several inputs a line begins with its file's name, so the key is checked at the end
        // of the line.
        EXPECT_EQ(line.substr(line.size() - 2), " 5") << line;
    }
    const auto warnings = Lines(result.err);
    ASSERT_EQ(warnings.size(), 4U) << result.err;
    // Warnings come in the order of the arguments, and the good file has none, so warning i
    // belongs to odd[i].
    for (std::size_t i = 0; i < odd.size(); ++i) {
        EXPECT_EQ(warnings[i].rfind("quavix-decode: " + odd[i] + ": warning: " + said[i], 0), 0U) << warnings[i];
    }
}

// One command line that must succeed, with the exact keys and the exact standard error. An empty
// keys means no press may be printed, an empty warning that standard error stays empty.
struct WarnCase {
    const char* name;
    std::vector<std::string> args; // "{mono}", "{stereo}": the case's files
    bool monoOnInput;              // the mono file's samples, headerless, on standard input
    std::string keys;              // the keys printed
    std::string warning;           // the one warning line on standard error, or none
};

// GoogleTest finds this overload by the argument's type and shows the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const WarnCase& c, std::ostream* os) {
    *os << c.name;
}

class Warns : public ::testing::TestWithParam<WarnCase> {};

// What the input or the options mean that a user may not expect gets one line; the decoding
// goes on, status 0. Mono input: both paths decode its one channel whatever --channel says.
TEST_P(Warns, OneLineAndTheKeys) {
    const WarnCase& c = GetParam();
    TempFolder folder;
    quavix::test::CSignal signal(8000);
    signal.Key('3', 80).Gap(60).Key('B', 80).Gap(60);
    // Both files are written for every case, whichever one its arguments name.
    ASSERT_TRUE(quavix::test::WriteWav(folder.File("mono.wav"), 8000, 1, 16, signal.Frames()));
    ASSERT_TRUE(quavix::test::WriteWav(folder.File("stereo.wav"), 8000, 2, 16, signal.Frames()));
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        args.push_back(a == "{mono}" ? folder.File("mono.wav") : a == "{stereo}" ? folder.File("stereo.wav") : a);
    }
    std::string input;
    // The flag sits in the loop condition, so input stays empty for the cases that read a file.
    for (std::size_t i = 0; c.monoOnInput && i < signal.Frames().size(); i += 2) {
        input.append(reinterpret_cast<const char*>(&signal.Frames()[i]), 2);
    }
    const auto result = Decode(args, input);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Keys(ParsePresses(result.out)), c.keys) << result.out;
    std::string warning = c.warning;
    // The folder's path is known only here, so the table holds a placeholder, 6 characters long.
    // Its first occurrence alone is replaced.
    if (const auto at = warning.find("{mono}"); at != std::string::npos) {
        warning.replace(at, 6, folder.File("mono.wav"));
    }
    // The program's prefix and the last newline are added here. A case that expects two lines must
    // therefore write the newline and the second prefix inside its own text.
    EXPECT_EQ(result.err, warning.empty() ? "" : "quavix-decode: " + warning + "\n");
}

// In stereo_left_minus_right both sides carry the same sound, so the difference is silence and no
// key is right. In mono_read_as_stereo each frame swallows two mono samples, so the sound runs at
// double speed: the 697 and 1477 Hz of key 3 come out as 1394 and 2954 Hz, which is no key.
INSTANTIATE_TEST_SUITE_P(
    Cases, Warns,
    ::testing::Values(
        WarnCase{"mono_detector_left_minus_right", {"--raw", "--channel", "3", "{mono}"}, false, "3B",
                 "{mono}: warning: --channel 3 has no meaning for mono input: its one channel is decoded"},
        WarnCase{"mono_validator_left_minus_right", {"--channel", "3", "{mono}"}, false, "3B",
                 "{mono}: warning: --channel 3 has no meaning for mono input: its one channel is decoded"},
        WarnCase{"mono_input_left_minus_right", {"--rate", "8000", "--channels", "1", "--channel", "3", "-"}, true,
                 "3B", "standard input: warning: --channel 3 has no meaning for mono input: its one channel is decoded"},
        WarnCase{"mono_input_right", {"--rate", "8000", "--channels", "1", "--channel", "2", "-"}, true, "3B", ""},
        WarnCase{"mono_default_mode", {"--raw", "{mono}"}, false, "3B", ""},
        WarnCase{"stereo_left_minus_right", {"--raw", "--channel", "3", "{stereo}"}, false, "", ""},
        WarnCase{"settings_without_detector", {"--threshold", "50", "--snr-db", "-6", "{stereo}"}, false, "3B",
                 "warning: --threshold, --snr-db: detector settings, used only with --raw, --events or --trace "
                 "(the validated presses have none)"},
        WarnCase{"settings_with_detector", {"--raw", "--twist-db", "-6", "{stereo}"}, false, "3B", ""},
        WarnCase{"mono_read_as_stereo", {"--rate", "8000", "-"}, true, "",
                 "reading standard input as 2 channels of s16le at 8000 Hz; --channels 1 for mono\n"
                 "quavix-decode: standard input: warning: no key found; the input was read as 2 channels at 8000 Hz"},
        WarnCase{"mono_read_as_mono", {"--rate", "8000", "--channels", "1", "-"}, true, "3B", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeCommandLine, EmptyInputsDecodeToNothing) {
    TempFolder folder;
    const std::string file = folder.File("empty-data.wav");
    // A valid header with no samples behind it, which counts as an empty recording and not as a
    // bad file.
    ASSERT_TRUE(quavix::test::WriteWav(file, 8000, 1, 16, {}));
    for (const auto& result : {Decode({file}), Decode({"--rate", "8000", "--channels", "2", "-"}, "")}) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    // Without --channels the pipe says at once how it is read, even when nothing comes.
    const auto unsaid = Decode({"--rate", "8000", "-"}, "");
    EXPECT_EQ(unsaid.out, "");
    // The comparison is exact, so the warning that no key was found must not follow when nothing
    // was read, unlike in the mono_read_as_stereo case above.
    EXPECT_EQ(unsaid.err, "quavix-decode: reading standard input as 2 channels of s16le at 8000 Hz; --channels 1 for mono\n");
}

} // namespace
