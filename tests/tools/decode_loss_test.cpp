// quavix-decode --live when its sound server dies: the tool captures from a PulseAudio server of
// the test's own, the server is killed with SIGKILL, and the tool ends by itself with one clear
// line on standard error and exit status 2, rather than running on silently. Through both
// backends.
#include "tests/audio/device_loss_test_server.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace device_loss_test {
namespace {

struct ToolCase {
    const char* backend; // QUAVIX_AUDIO
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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

    PrivateServer server;
    ASSERT_TRUE(server.Ready()) << "the test's own server did not start (see " << server.Dir() << ")";
    const std::string out = server.Dir() + "/decode.out";
    const std::string err = server.Dir() + "/decode.err";
    Child decode({tool, "--live", "--rate", "44100"},
                 {"PULSE_SERVER=" + server.Address(), std::string("QUAVIX_AUDIO=") + GetParam().backend}, out,
                 err);
    ASSERT_TRUE(decode.Started());

    // The tool's recording stream on the server shows that it captures.
    bool capturing = false;
    for (int i = 0; i < 400 && !capturing && decode.Running(); ++i) {
        capturing = server.Streams("source-outputs") >= 1;
        if (!capturing) {
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_TRUE(capturing) << "quavix-decode did not start capturing: " << ReadFile(err);

    server.Kill();
    const std::optional<int> status = decode.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "quavix-decode ran on after its server was killed";
    EXPECT_EQ(*status, 2);
    // The tool's own line comes last. (PortAudio's ALSA layer prints lines of its own when the
    // stream breaks; those are the library's, not the tool's.)
    std::string text = ReadFile(err);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::string message = text.substr(text.rfind('\n') + 1);
    EXPECT_EQ(message.rfind("quavix-decode: ", 0), 0u) << text;
    EXPECT_EQ(text.find("quavix-decode: "), text.rfind("quavix-decode: "))
        << "more than one message: " << text;
    EXPECT_TRUE(message.find("fail") != std::string::npos &&
                (message.find("DirectSoundCapture->GetCurrentPosition") != std::string::npos ||
                 message.find("Lock") != std::string::npos))
        << "the message does not say what failed: " << text;
}

INSTANTIATE_TEST_SUITE_P(Backends, DecodeLoss, ::testing::Values(ToolCase{"pulse"}, ToolCase{"portaudio"}),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.backend);
                         });

} // namespace
} // namespace device_loss_test
