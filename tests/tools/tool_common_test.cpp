// The plumbing both command-line tools share: the device list when there is nothing to list, and
// the stop signals (the flag, the default action back after the first, the old action back after
// the mode).
#include "tests/support/Process.h"
#include "tools/common/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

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
                 "quavix-decode: no capture device: no sound server reachable (DSERR_NODRIVER)\n"},
        ListCase{"play_no_server", "quavix-play", kNoServer, "",
                 "quavix-play: no playback device: no sound server reachable (DSERR_NODRIVER)\n"},
        ListCase{"decode_simulated", "quavix-decode", kSimulated,
                 "0 Simulated default capture\n1 Simulated line in\n", ""},
        ListCase{"play_simulated", "quavix-play", kSimulated,
                 "0 Simulated default playback\n1 Simulated speakers\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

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
