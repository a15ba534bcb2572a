// The plumbing both command-line tools share: the device list when there is nothing to list, the
// stop signals (the flag, the default action back after the first, the old action back after
// the mode), and standard output that fails (a full disk) or goes away (a closed pipe).
#include "detector/SampleRates.h"
#include "tests/support/Process.h"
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

std::string Program(const std::string& name) {
    const char* dir = std::getenv("QUAVIX_BIN_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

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
    const auto result = quavix::test::RunProcess({Program(c.tool), "--list-devices"}, {}, c.environment);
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
            {Program("quavix-play"), "--keys", "1234567890ABCD*#1234567890ABCD*#12345678", "--write", file});
        EXPECT_EQ(r.status, 0) << r.err;
        return file;
    }();
    return path;
}

struct OutputCase {
    const char* name;
    const char* tool;
    std::vector<std::string> args; // "{keys}" stands for KeysFile()
    bool keysOnInput = false;      // the file's bytes on standard input
    std::vector<std::string> environment = {};
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

// The case's program run by a shell that sends its output where redirect says.
quavix::test::ProcessResult RunRedirected(const OutputCase& c, const std::string& redirect) {
    std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" \"$@\" " + redirect, Program(c.tool)};
    for (const std::string& a : c.args) {
        argv.push_back(a == "{keys}" ? KeysFile() : a);
    }
    std::string input;
    if (c.keysOnInput) {
        std::ifstream in(KeysFile(), std::ios::binary);
        input.assign(std::istreambuf_iterator<char>(in), {});
    }
    return quavix::test::RunProcess(argv, input, c.environment);
}

class Output : public ::testing::TestWithParam<OutputCase> {};

// A full disk: the output is lost, so the tool says so and fails, however it writes.
TEST_P(Output, AFullDiskIsOneLineAndStatus2) {
    const OutputCase& c = GetParam();
    const auto r = RunRedirected(c, "> /dev/full");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, std::string(c.tool) + ": standard output: No space left on device\n");
}

// A reader that has read enough (head) ends the tool without a word from it.
TEST_P(Output, AClosedPipeEndsItQuietly) {
    const OutputCase& c = GetParam();
    const auto r = RunRedirected(c, "| head -c 10");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), 10U);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Output,
    ::testing::Values(OutputCase{"decode_file", "quavix-decode", {"--events", "{keys}"}},
                      OutputCase{"decode_files", "quavix-decode", {"-j", "2", "--events", "{keys}", "{keys}", "{keys}"}},
                      OutputCase{"decode_raw_input", "quavix-decode", {"--events", "--rate", "8000", "-"}, true},
                      OutputCase{"decode_headed_input", "quavix-decode", {"--json", "--raw", "-"}, true},
                      OutputCase{"decode_live", "quavix-decode", {"--live", "--events", "--seconds", "1"}, false,
                                 kSimulated},
                      OutputCase{"decode_help", "quavix-decode", {"--help"}},
                      OutputCase{"play_write", "quavix-play", {"--keys", "123456789", "--write", "-"}},
                      OutputCase{"play_help", "quavix-play", {"--help"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both tools take the same rates and say the range alike.
TEST(SampleRates, OneRangeOnePhrase) {
    const std::string phrase = ": " + SampleRateRange() + "\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{Program("quavix-decode"), "--rate", "3999", "-"},
          std::vector<std::string>{Program("quavix-decode"), "--live", "--rate", "384001"},
          std::vector<std::string>{Program("quavix-play"), "--keys", "1", "--rate", "3999", "--write", "-"},
          std::vector<std::string>{Program("quavix-play"), "--keys", "1", "--rate", "384001"}}) {
        const auto r = quavix::test::RunProcess(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), phrase.size())), phrase) << r.err;
    }
    // The highest rate is written and decoded back.
    const auto written = quavix::test::RunProcess(
        {Program("quavix-play"), "--keys", "7", "--rate", std::to_string(kMaxSampleRate), "--write", "-"});
    ASSERT_EQ(written.status, 0) << written.err;
    const auto decoded = quavix::test::RunProcess({Program("quavix-decode"), "-"}, written.out);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out.substr(decoded.out.size() - std::min<std::size_t>(decoded.out.size(), 3)), " 7\n");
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
