// The capture device on the private PulseAudio server of with-pulse.sh: a stereo signal played
// into test_sink with paplay reaches OnData, left and right apart, through the PulseAudio
// backend (from "Monitor of Test_Sink") and through PortAudio's "pulse" device (whose default
// source is that monitor), at the lowest and the highest rate of the dialog.
// The private servers are PulseAudio's, started and killed the POSIX way.
#if !defined(_WIN32)
#include "capture_pulse_test_support.h"

#include "DtmfSignal.h"
#include "Process.h"

#include <cstdio>
#include <filesystem>

namespace capture_pulse_test {
namespace {

// Left and right carry different tones, so a swap, a mix or a one-channel capture all show.
constexpr double kLeftHz = 1000.0;
constexpr double kRightHz = 1500.0;
constexpr double kSeconds = 1.2;

std::vector<std::int16_t> TwoChannelSignal(std::uint32_t rate) {
    const auto count = static_cast<std::size_t>(rate * kSeconds);
    std::vector<std::int16_t> frames;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        frames.push_back(static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * kLeftHz * t)));
        frames.push_back(static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * kRightHz * t)));
    }
    return frames;
}

using SignalCase = std::tuple<Backend, std::uint32_t>;

class CaptureFromPulse : public PulseCaptureFixture, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CaptureFromPulse, OnDataReceivesThePlayedSignalLeftAndRightApart) {
    const auto& [backend, rate] = GetParam();
    UseBackend(backend);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("quavix-capture-" + std::to_string(rate) + ".wav"))
            .string();
    ASSERT_TRUE(quavix::test::WriteWav(file, rate, 2, 16, TwoChannelSignal(rate)));

    ProbedCapture& device = MakeDevice(backend.captureDevice, rate);
    ASSERT_TRUE(device.Start());
    ASSERT_TRUE(device.WaitForBytes(4096)) << "nothing captured";
    const std::string paplay = quavix::test::FindProgram("paplay");
    ASSERT_FALSE(paplay.empty());
    const auto played = quavix::test::RunProcess({paplay, "--device=test_sink", "--latency-msec=100", file});
    std::remove(file.c_str());
    ASSERT_EQ(played.status, 0) << played.err;
    // What the server still holds after paplay ends arrives within a few blocks.
    ASSERT_TRUE(device.WaitForBytes(device.Received() + 3 * 4096));
    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.GetState(), Stopped);

    const std::vector<std::int16_t> heard = device.Samples();
    const std::size_t window = rate / 20; // 50 ms
    int leftWindows = 0, rightWindows = 0, mixed = 0;
    for (std::size_t start = 0; (start + window) * 2 <= heard.size(); start += window) {
        const std::int16_t* w = heard.data() + start * 2;
        const double l = quavix::test::TonePower(w, window, 2, 0, kLeftHz, rate);
        const double lWrong = quavix::test::TonePower(w, window, 2, 0, kRightHz, rate);
        const double r = quavix::test::TonePower(w, window, 2, 1, kRightHz, rate);
        const double rWrong = quavix::test::TonePower(w, window, 2, 1, kLeftHz, rate);
        leftWindows += l > 0.005 && l > 100 * lWrong;
        rightWindows += r > 0.005 && r > 100 * rWrong;
        mixed += lWrong > 0.005 || rWrong > 0.005;
    }
    // 1.2 s played: at least a second of it in 50 ms windows on each side, never crossed over.
    EXPECT_GE(leftWindows, 20);
    EXPECT_GE(rightWindows, 20);
    EXPECT_EQ(mixed, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CaptureFromPulse,
                         ::testing::Combine(::testing::ValuesIn(Backends()),
                                            ::testing::Values(8000u, 48000u)),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace capture_pulse_test

#endif // !_WIN32
