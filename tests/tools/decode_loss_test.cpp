// quavix-decode --live when its sound server dies: the tool captures from a PulseAudio server of
// the test's own, the server is killed with SIGKILL, and the tool ends by itself with one clear
// line on standard error and exit status 2, rather than running on silently. Through both
// backends.
#include "decode_loss_test_child.h"

#include "Process.h"
#include "tests/platform/sound/OwnPulseServer.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace decode_loss_test {
namespace {

struct ToolCase {
    const char* backend; // QUAVIX_AUDIO
};

void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.backend;
}

// The recording streams that clients have open on the server.
int RecordingStreams(const quavix::test::OwnPulseServer& server) {
    const quavix::test::ProcessResult listing = server.Pactl({"list", "short", "source-outputs"});
    return listing.status != 0 ? -1
                               : static_cast<int>(std::count(listing.out.begin(), listing.out.end(), '\n'));
}

// A sanitizer's options for the tool, with its own suppressions file added to whatever the test
// run asked for. PortAudio opens ALSA's pulse plugin, whose module loader leaks at start-up and
// whose libpulse the race detector cannot follow, and a PortAudio start that its dying server
// leaves hanging never joins nor frees its own stream thread: the same reports that the
// in-process tests suppress (tests/platform/sound/ThirdPartySanitizers.h).
std::string SanitizerOptions(const char* variable, const std::string& file, const char* suppressions,
                             const char* extra) {
    std::ofstream(file) << suppressions;
    const char* old = std::getenv(variable);
    return std::string(variable) + "=" + (old != nullptr ? std::string(old) + ":" : "") +
           "suppressions=" + file + extra;
}

// Standard error without the lines of PortAudio's ALSA layer and libpulse's ALSA plugin (the
// bounded tail may begin with the cut end of one), and without trailing line ends.
std::string WithoutLibraryLines(const std::string& err) {
    std::string kept;
    std::size_t from = 0;
    while (from < err.size()) {
        const std::size_t end = std::min(err.find('\n', from), err.size());
        const std::string line = err.substr(from, end - from);
        const bool library = line.find("src/hostapi/alsa/") != std::string::npos ||
                             line.rfind("ALSA lib ", 0) == 0 || line.rfind("Expression '", 0) == 0;
        if (!library && !line.empty()) {
            kept += (kept.empty() ? "" : "\n") + line;
        }
        from = end + 1;
    }
    return kept;
}

// The tool's line names the call that failed. The server is killed as soon as the tool's stream
// shows on it, which may be before the backend has finished opening or starting that stream: then
// the start fails for the lost device (at the buffer's creation or its Start) instead of a later
// read.
bool SaysWhatFailed(const std::string& message) {
    const auto has = [&message](const char* part) { return message.find(part) != std::string::npos; };
    const bool readFailed =
        has("capture failed") && (has("DirectSoundCapture->GetCurrentPosition") || has("Lock"));
    const bool startFailed = has("cannot start the capture") &&
                             (has("CreateCaptureBuffer") || has("->Start")) && has("(DSERR_NODRIVER)");
    return readFailed || startFailed;
}

class DecodeLoss : public ::testing::TestWithParam<ToolCase> {};

TEST_P(DecodeLoss, LiveCaptureEndsWithAClearMessageAndStatus2WhenTheServerIsKilled) {
    if (!quavix::test::HavePrivatePulse()) {
        GTEST_SKIP() << quavix::test::kNoPulse;
    }
    const char* bin = std::getenv("QUAVIX_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "QUAVIX_BIN_DIR names the folder of the programs";
    const std::string tool = std::string(bin) + "/quavix-decode";
    ASSERT_EQ(::access(tool.c_str(), X_OK), 0) << tool << " is not built";

    quavix::test::OwnPulseServer server;
    ASSERT_TRUE(server.Ready()) << "the test's own server did not start";
    const std::string dir = ::testing::TempDir() + "decode-loss-" + GetParam().backend;
    Child decode(
        {tool, "--live", "--rate", "44100"},
        {"PULSE_SERVER=" + server.Address(), std::string("QUAVIX_AUDIO=") + GetParam().backend,
         SanitizerOptions("LSAN_OPTIONS", dir + ".lsan", "leak:snd_dlopen\nleak:libportaudio\n",
                          ":fast_unwind_on_malloc=0:print_suppressions=0"),
         SanitizerOptions("TSAN_OPTIONS", dir + ".tsan", "race:libpulse\nthread:libportaudio\n", "")},
        "quavix-decode: ");
    ASSERT_TRUE(decode.Started());

    // The tool's recording stream on the server shows that it captures.
    bool capturing = false;
    for (int i = 0; i < 400 && !capturing && decode.Running(); ++i) {
        capturing = RecordingStreams(server) >= 1;
        if (!capturing) {
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_TRUE(capturing) << "quavix-decode did not start capturing: " << decode.Err();

    server.Kill();
    const std::optional<int> status = decode.Wait(30s);
    if (!status.has_value()) {
        const std::string tail = decode.Err();
        decode.Signal(SIGTERM); // what Ctrl-C would do
        const bool stops = decode.Wait(10s).has_value();
        FAIL() << "quavix-decode ran on after its server was killed, "
               << (stops ? "until SIGTERM stopped it" : "and did not stop on SIGTERM either")
               << "; the end of its standard error: "
               << tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 400));
    }
    EXPECT_EQ(*status, 2);
    // One message of the tool's own, saying what failed.
    const std::vector<std::string> messages = decode.Lines();
    const std::string text = WithoutLibraryLines(decode.Err());
    ASSERT_EQ(messages.size(), 1u) << "not exactly one message; the end of standard error: " << text;
    const std::string& message = messages[0];
    EXPECT_TRUE(SaysWhatFailed(message)) << "the message does not say what failed: " << message;
    // And nothing of the tool's follows it. PortAudio's ALSA layer prints lines of its own when
    // the stream breaks, and its stream thread, spinning on after the server died, may go on
    // printing them after the tool's line until the process ends (even pushing the tool's line
    // out of the kept tail): those are the library's, not the tool's.
    if (text.find(message) != std::string::npos) {
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), message) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DecodeLoss, ::testing::Values(ToolCase{"pulse"}, ToolCase{"portaudio"}),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.backend);
                         });

} // namespace
} // namespace decode_loss_test
