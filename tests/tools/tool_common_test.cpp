// The plumbing both command-line tools share: the device list when there is nothing to list, the
// stop signals (the flag, the default action back after the first, the old action back after
// the mode), standard output that fails (a full disk) or goes away (a closed pipe), and the
// input and batch options of quavix-decode and quavix-redact.
#include "detector/SampleRates.h"
#include "tests/support/DtmfSignal.h"
#include "tests/support/Process.h"
#include "tests/support/ToolProgram.h"
#include "tools/common/StopSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using quavix::test::ToolProgram;

struct ListCase {
    const char* name;
    const char* tool;
    std::vector<std::string> environment;
    std::string out; // standard output, exactly
    std::string err; // standard error, exactly
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::string> kNoServer{"QUAVIX_AUDIO=pulse", "PULSE_SERVER=unix:/nonexistent/quavix-test"};
const std::vector<std::string> kSimulated{"QUAVIX_AUDIO=simulated"};

class ListDevices : public ::testing::TestWithParam<ListCase> {};

// An empty list is a valid answer (status 0) that says why it is empty on standard error.
TEST_P(ListDevices, PrintsTheListOrSaysWhyItIsEmpty) {
    const ListCase& c = GetParam();
#if defined(_WIN32)
    if (c.environment == kNoServer) {
        GTEST_SKIP() << "the Windows build has no PulseAudio backend";
    }
#endif
    const auto result = quavix::test::RunProcess({ToolProgram(c.tool), "--list-devices"}, {}, c.environment);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ListDevices,
    ::testing::Values(
        ListCase{"decode_no_server", "quavix-decode", kNoServer, "",
                 "quavix-decode: no capture device from the sound system 'pulse' (no sound server reachable: "
                 "DSERR_NODRIVER); QUAVIX_AUDIO=pulse|portaudio|simulated chooses the sound system\n"},
        ListCase{"play_no_server", "quavix-play", kNoServer, "",
                 "quavix-play: no playback device from the sound system 'pulse' (no sound server reachable: "
                 "DSERR_NODRIVER); QUAVIX_AUDIO=pulse|portaudio|simulated chooses the sound system\n"},
        ListCase{"decode_simulated", "quavix-decode", kSimulated,
                 "0 Simulated default capture\n1 Simulated line in\n", ""},
        ListCase{"play_simulated", "quavix-play", kSimulated,
                 "0 Simulated default playback\n1 Simulated speakers\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of keys, written once by quavix-play for the output tests: 40 keys, 4.8 s.
const std::string& KeysFile() {
    static const std::string path = [] {
        const std::string file = ::testing::TempDir() + "tool-output-keys-" + std::to_string(getpid()) + ".wav";
        const auto r = quavix::test::RunProcess(
            {ToolProgram("quavix-play"), "--keys", "1234567890ABCD*#1234567890ABCD*#12345678", "--write", file});
        EXPECT_EQ(r.status, 0) << r.err;
        return file;
    }();
    return path;
}

// Where quavix-redact writes the masked keys file in the output tests.
std::string MaskedFile() {
    return ::testing::TempDir() + "tool-output-masked-" + std::to_string(getpid()) + ".wav";
}

struct OutputCase {
    const char* name;
    const char* tool;
    std::vector<std::string> args; // "{keys}" stands for KeysFile()
    bool keysOnInput = false;      // the file's bytes on standard input
    std::vector<std::string> environment = {};
    bool samplesOnly = false;      // with keysOnInput: its samples alone, without the WAV header
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

// The case's program run by a shell that sends its output where redirect says.
quavix::test::ProcessResult RunRedirected(const OutputCase& c, const std::string& redirect) {
    std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" \"$@\" " + redirect, ToolProgram(c.tool)};
    for (const std::string& a : c.args) {
        argv.push_back(a == "{keys}" ? KeysFile() : a == "{masked}" ? MaskedFile() : a);
    }
    std::string input;
    if (c.keysOnInput) {
        std::ifstream in(KeysFile(), std::ios::binary);
        input.assign(std::istreambuf_iterator<char>(in), {});
        if (c.samplesOnly) {
            input.erase(0, input.find("data") + 8);
        }
    }
    return quavix::test::RunProcess(argv, input, c.environment);
}

class Output : public ::testing::TestWithParam<OutputCase> {};

// A full disk: the output is lost, so the tool says so and fails, however it writes.
TEST_P(Output, AFullDiskIsOneLineAndStatus2) {
    const OutputCase& c = GetParam();
    if (!QUAVIX_BUILD_REDACT && std::string(c.tool) == "quavix-redact") {
        GTEST_SKIP() << "this build has no quavix-redact";
    }
    const auto r = RunRedirected(c, "> /dev/full");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, std::string(c.tool) + ": standard output: No space left on device\n");
}

// A reader that has read enough (head) ends the tool without a word from it.
TEST_P(Output, AClosedPipeEndsItQuietly) {
    const OutputCase& c = GetParam();
    if (!QUAVIX_BUILD_REDACT && std::string(c.tool) == "quavix-redact") {
        GTEST_SKIP() << "this build has no quavix-redact";
    }
    const auto r = RunRedirected(c, "| head -c 10");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), 10U);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Output,
    ::testing::Values(OutputCase{"decode_file", "quavix-decode", {"--events", "{keys}"}},
                      OutputCase{"decode_files", "quavix-decode", {"-j", "2", "--events", "{keys}", "{keys}", "{keys}"}},
                      OutputCase{"decode_raw_input", "quavix-decode", {"--events", "--rate", "8000", "--channels", "1", "-"},
                                 true, {}, true},
                      OutputCase{"decode_headed_input", "quavix-decode", {"--json", "--raw", "-"}, true},
                      OutputCase{"decode_live", "quavix-decode", {"--live", "--events", "--seconds", "1"}, false,
                                 kSimulated},
                      OutputCase{"decode_help", "quavix-decode", {"--help"}},
                      OutputCase{"play_write", "quavix-play", {"--keys", "123456789", "--write", "-"}},
                      OutputCase{"play_help", "quavix-play", {"--help"}},
                      // The report of a masked file; the file is masked all the same.
                      OutputCase{"redact_file", "quavix-redact", {"{keys}", "{masked}"}},
                      OutputCase{"redact_json", "quavix-redact", {"--json", "{keys}", "{masked}"}},
                      OutputCase{"redact_help", "quavix-redact", {"--help"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both tools take the same rates and say the range alike.
TEST(SampleRates, OneRangeOnePhrase) {
    const std::string phrase = ": " + SampleRateRange() + "\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{ToolProgram("quavix-decode"), "--rate", "3999", "-"},
          std::vector<std::string>{ToolProgram("quavix-decode"), "--live", "--rate", "384001"},
          std::vector<std::string>{ToolProgram("quavix-play"), "--keys", "1", "--rate", "3999", "--write", "-"},
          std::vector<std::string>{ToolProgram("quavix-play"), "--keys", "1", "--rate", "384001"}}) {
        const auto r = quavix::test::RunProcess(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), phrase.size())), phrase) << r.err;
    }
    // The highest rate is written and decoded back.
    const auto written = quavix::test::RunProcess(
        {ToolProgram("quavix-play"), "--keys", "7", "--rate", std::to_string(kMaxSampleRate), "--write", "-"});
    ASSERT_EQ(written.status, 0) << written.err;
    const auto decoded = quavix::test::RunProcess({ToolProgram("quavix-decode"), "-"}, written.out);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out.substr(decoded.out.size() - std::min<std::size_t>(decoded.out.size(), 3)), " 7\n");
}

// The input and batch options both tools take, each tool with its own words where they differ:
// a bad one is the whole line on standard error and status 2, nothing on standard output.
struct SharedOptionCase {
    const char* name;
    const char* tool;
    std::vector<std::string> args;
    std::string message; // after "<tool>: ", exactly
};

void PrintTo(const SharedOptionCase& c, std::ostream* os) {
    *os << c.name;
}

class SharedOptions : public ::testing::TestWithParam<SharedOptionCase> {};

TEST_P(SharedOptions, RefusedInTheToolsOwnWords) {
    const SharedOptionCase& c = GetParam();
    if (!QUAVIX_BUILD_REDACT && std::string(c.tool) == "quavix-redact") {
        GTEST_SKIP() << "this build has no quavix-redact";
    }
    std::vector<std::string> argv{ToolProgram(c.tool)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = quavix::test::RunProcess(argv);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.tool) + ": " + c.message + "\n");
}

const std::string kRange = "sample rates from 4000 to 384000 Hz only";
const std::string kJobs = "is not a number of jobs from 1 to 1024";
const std::string kFormats = "is not one of s16le|s16be|u8|s8|mulaw|alaw|f32le";

INSTANTIATE_TEST_SUITE_P(
    Tools, SharedOptions,
    ::testing::Values(
        SharedOptionCase{"decode_rate_below", "quavix-decode", {"--rate", "3999", "-"}, "--rate: '3999': " + kRange},
        SharedOptionCase{"decode_rate_empty_joined", "quavix-decode", {"--rate=", "-"}, "--rate: '': " + kRange},
        SharedOptionCase{"decode_rate_missing", "quavix-decode", {"-", "--rate"}, "--rate: a value is missing"},
        SharedOptionCase{"decode_format_unknown", "quavix-decode", {"--rate", "8000", "--format=s24le", "-"},
                         "--format: 's24le' " + kFormats},
        SharedOptionCase{"decode_channels_three", "quavix-decode", {"--rate", "8000", "--channels", "3", "-"},
                         "--channels: '3' is not 1 or 2"},
        SharedOptionCase{"decode_jobs_zero", "quavix-decode", {"-j", "0", "a.wav"}, "-j: '0' " + kJobs},
        SharedOptionCase{"decode_jobs_words", "quavix-decode", {"--jobs=many", "a.wav"}, "--jobs: 'many' " + kJobs},
        SharedOptionCase{"decode_jobs_missing", "quavix-decode", {"a.wav", "-j"}, "-j: a value is missing"},
        SharedOptionCase{"decode_rate_short", "quavix-decode", {"-r", "3999", "-"}, "--rate: '3999': " + kRange},
        SharedOptionCase{"decode_format_short", "quavix-decode", {"-r", "8000", "-f", "s24le", "-"},
                         "--format: 's24le' " + kFormats},
        SharedOptionCase{"decode_channels_short", "quavix-decode", {"-r", "8000", "-c", "3", "-"},
                         "--channels: '3' is not 1 or 2"},
        SharedOptionCase{"decode_switch_joined", "quavix-decode", {"--raw=yes", "a.wav"}, "--raw takes no value"},
        SharedOptionCase{"decode_unknown_joined", "quavix-decode", {"--loud=1", "a.wav"},
                         "unknown option '--loud=1' (--help lists them)"},
        SharedOptionCase{"redact_rate_below", "quavix-redact", {"--rate", "3999", "-", "-"},
                         "--rate: '3999' is not a sample rate (" + kRange + ")"},
        SharedOptionCase{"redact_rate_empty_joined", "quavix-redact", {"--rate=", "-", "-"},
                         "--rate: '' is not a sample rate (" + kRange + ")"},
        SharedOptionCase{"redact_rate_missing", "quavix-redact", {"-", "-", "--rate"}, "--rate: a value is missing"},
        SharedOptionCase{"redact_format_unknown", "quavix-redact", {"--rate", "8000", "--format=s24le", "-", "-"},
                         "--format: 's24le' " + kFormats},
        SharedOptionCase{"redact_channels_three", "quavix-redact", {"--rate", "8000", "--channels", "3", "-", "-"},
                         "--channels: '3' is not 1 or 2"},
        SharedOptionCase{"redact_jobs_zero", "quavix-redact", {"-j", "0", "a.wav", "--out-dir", "d"},
                         "-j: '0' " + kJobs},
        SharedOptionCase{"redact_jobs_words", "quavix-redact", {"--jobs=many", "a.wav", "--out-dir", "d"},
                         "--jobs: 'many' " + kJobs},
        SharedOptionCase{"redact_jobs_missing", "quavix-redact", {"a.wav", "--out-dir", "d", "-j"},
                         "-j: a value is missing"},
        SharedOptionCase{"redact_rate_short", "quavix-redact", {"-r", "3999", "-", "-"},
                         "--rate: '3999' is not a sample rate (" + kRange + ")"},
        SharedOptionCase{"redact_channels_short", "quavix-redact", {"-r", "8000", "-c", "3", "-", "-"},
                         "--channels: '3' is not 1 or 2"},
        SharedOptionCase{"redact_output_with_out_dir", "quavix-redact", {"a.wav", "-o", "b.wav", "--out-dir", "d"},
                         "-o OUT names the output of one input file: IN -o OUT, without --out-dir or --in-place"},
        SharedOptionCase{"redact_output_of_two", "quavix-redact", {"a.wav", "c.wav", "-o", "b.wav"},
                         "-o OUT names the output of one input file: IN -o OUT, without --out-dir or --in-place"},
        SharedOptionCase{"redact_output_of_a_stream", "quavix-redact", {"-", "-", "-o", "b.wav"},
                         "-o OUT names the output of one input file: IN -o OUT, without --out-dir or --in-place"},
        SharedOptionCase{"redact_switch_joined", "quavix-redact", {"--json=yes", "-", "-"},
                         "unknown option '--json=yes' (--help lists them)"},
        // After "--" an argument is a name, "--rate=1" included: a stream then lacks its second '-'.
        SharedOptionCase{"redact_options_end", "quavix-redact", {"--rate", "8000", "--", "-", "--rate=1"},
                         "a stream goes from standard input to standard output: '- -'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Good values joined with '=' reach the input: a key as 8-bit mono samples at 8000 Hz, which
// quavix-decode finds and quavix-redact masks (read as anything else, it is no key at all).
TEST(SharedOptions, JoinedValuesDescribeTheInput) {
    quavix::test::CSignal signal(8000);
    signal.Gap(100).Key('5', 100).Gap(200);
    std::string u8;
    for (std::size_t f = 0; f < signal.FrameCount(); ++f) {
        u8 += static_cast<char>((signal.Frames()[2 * f] >> 8) + 128);
    }
    const std::vector<std::string> layout{"--rate=8000", "--channels=1", "--format=u8"};
    const auto run = [&](const char* tool, const std::vector<std::string>& rest, const std::string& input) {
        std::vector<std::string> argv{ToolProgram(tool)};
        argv.insert(argv.end(), layout.begin(), layout.end());
        argv.insert(argv.end(), rest.begin(), rest.end());
        return quavix::test::RunProcess(argv, input);
    };
    const auto decoded = run("quavix-decode", {"-"}, u8);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out.substr(decoded.out.size() - std::min<std::size_t>(decoded.out.size(), 3)), " 5\n");
    if (!QUAVIX_BUILD_REDACT) {
        return; // no quavix-redact in this build
    }
    const auto redacted = run("quavix-redact", {"-", "-"}, u8);
    EXPECT_EQ(redacted.status, 0) << redacted.err;
    ASSERT_EQ(redacted.out.size(), u8.size());
    EXPECT_EQ(run("quavix-decode", {"-"}, redacted.out).out, "") << "the key is masked";
}

// Both tools' JSON gives the frames of what it reports beside the seconds: a press's tone, and
// the span masked around it (the press widened by the guard at least).
TEST(SharedOptions, JsonGivesFramesBesideSeconds) {
    if (!QUAVIX_BUILD_REDACT) {
        GTEST_SKIP() << "this build has no quavix-redact";
    }
    quavix::test::CSignal signal(8000);
    signal.Gap(200).Key('6', 100).Gap(200);
    const std::string in = ::testing::TempDir() + "frames-in-" + std::to_string(getpid()) + ".wav";
    const std::string out = ::testing::TempDir() + "frames-out-" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(quavix::test::WriteWav(in, 8000, 1, 16, signal.Frames()));
    const auto field = [](const std::string& line, const std::string& name) {
        const auto at = line.find("\"" + name + "\":");
        return at == std::string::npos ? -1.0 : std::stod(line.substr(at + name.size() + 3));
    };
    const auto press = quavix::test::RunProcess({ToolProgram("quavix-decode"), "--json", in});
    const auto span = quavix::test::RunProcess({ToolProgram("quavix-redact"), "--json", "--guard", "20", in, out});
    ASSERT_EQ(press.status + span.status, 0) << press.err << span.err;
    const std::string p = press.out.substr(0, press.out.find('\n'));
    const std::string s = span.out.substr(0, span.out.find('\n'));
    EXPECT_NEAR(field(p, "start_frame"), 1600, 8) << p;
    EXPECT_NEAR(field(p, "start_frame") / 8000, field(p, "start"), 0.0006) << p;
    EXPECT_LE(field(s, "start_frame"), field(p, "start_frame") - 160) << s;
    EXPECT_GE(field(s, "end_frame"), field(p, "end_frame") + 160) << s;
    EXPECT_NEAR(field(s, "start_frame") / 8000, field(s, "start"), 0.0006) << s;
    EXPECT_NEAR(field(s, "end_frame") / 8000, field(s, "end"), 0.0006) << s;
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// The short options are the long ones: -r -f -c for the input of both tools, -o for the output
// of quavix-redact.
TEST(SharedOptions, ShortOptionsAreTheLongOnes) {
    quavix::test::CSignal signal(8000);
    signal.Gap(100).Key('8', 100).Gap(200);
    const std::string raw(reinterpret_cast<const char*>(signal.Frames().data()), signal.Frames().size() * 2);
    const auto tool = [&](const char* name, std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), ToolProgram(name));
        return quavix::test::RunProcess(args, input);
    };
    const auto shortly = tool("quavix-decode", {"-r", "8000", "-c", "2", "-f", "s16le", "-"}, raw);
    const auto longly = tool("quavix-decode", {"--rate", "8000", "--channels", "2", "--format", "s16le", "-"}, raw);
    EXPECT_EQ(shortly.status + longly.status, 0) << shortly.err;
    EXPECT_EQ(shortly.out, longly.out);
    EXPECT_EQ(shortly.out.substr(shortly.out.size() - std::min<std::size_t>(shortly.out.size(), 3)), " 8\n");
    if (!QUAVIX_BUILD_REDACT) {
        return; // no quavix-redact in this build
    }
    EXPECT_EQ(tool("quavix-redact", {"-r", "8000", "-c", "2", "-", "-"}, raw).out,
              tool("quavix-redact", {"--rate", "8000", "--channels", "2", "-", "-"}, raw).out);
    const std::string in = ::testing::TempDir() + "short-in-" + std::to_string(getpid()) + ".wav";
    const std::string out = ::testing::TempDir() + "short-out-" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(quavix::test::WriteWav(in, 8000, 2, 16, signal.Frames()));
    const auto written = tool("quavix-redact", {in, "-o", out});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(tool("quavix-decode", {"-"}, [&] {
                  std::ifstream file(out, std::ios::binary);
                  return std::string(std::istreambuf_iterator<char>(file), {});
              }()).out,
              "")
        << "the key is masked in the file -o names";
    std::remove(in.c_str());
    std::remove(out.c_str());
}

void (*HandlerOf(int signal))(int) {
#if defined(_WIN32)
    // No way to look without setting there: set the default, then put back what was there.
    void (*current)(int) = std::signal(signal, SIG_DFL);
    std::signal(signal, current);
    return current;
#else
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
#endif
}

TEST(StopSignals, TheFirstSignalRaisesTheFlagAndPutsTheDefaultsBack) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const CStopSignals stop;
        EXPECT_FALSE(CStopSignals::Raised());
        EXPECT_NE(HandlerOf(SIGINT), SIG_DFL);
        EXPECT_NE(HandlerOf(SIGTERM), SIG_DFL);
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(CStopSignals::Raised());
        EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
        EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
    }
}

TEST(StopSignals, TheActionsFromBeforeComeBackAfterTheMode) {
    std::signal(SIGINT, SIG_IGN);
    {
        const CStopSignals stop;
        EXPECT_NE(HandlerOf(SIGINT), SIG_IGN);
    }
    EXPECT_EQ(HandlerOf(SIGINT), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

#if defined(_WIN32)
// The C runtime's default action for SIGINT there ends the process with status 3.
::testing::ExitedWithCode EndedBySigint() {
    return ::testing::ExitedWithCode(3);
}
#else
::testing::KilledBySignal EndedBySigint() {
    return ::testing::KilledBySignal(SIGINT);
}
#endif

// What a user's second Ctrl-C does while the stop hangs: the process ends by the signal.
TEST(StopSignalsDeathTest, ASecondSignalEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const CStopSignals stop;
            std::raise(SIGINT);
            std::raise(SIGINT); // a stop that hangs never returns from here
            std::exit(0);
        },
        EndedBySigint(), "");
}

} // namespace
