// quavix-decode --live: capture through the real capture device, on the in-process sound
// system (always) and on a private PulseAudio server (inside tests/scripts/with-pulse.sh).
#include "decode_test_support.h"

#include "tests/support/BackgroundProcess.h"

#include <chrono>
#include <csignal>
#include <regex>

using namespace decode_test;
using namespace std::chrono_literals;

namespace {

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) {
            return candidate.string();
        }
    }
    return {};
}

// The keys of --events output: the detector reports a key at each decision while it is held,
// so a run of one key is one press (the sequences here never repeat a key twice in a row).
std::string EventKeys(const std::string& out) {
    std::string keys;
    for (const Event& e : ParseEvents(out)) {
        if (e.kind == Event::Key && (keys.empty() || keys.back() != e.key)) {
            keys += e.key;
        }
    }
    return keys;
}

// The simulated capture repeats its keys for as long as it runs.
TEST(DecodeLive, PrintsTheKeysOfTheSimulatedCaptureAsTheyCome) {
    const auto result =
        Decode({"--live", "--seconds", "1.3"}, "", {"QUAVIX_AUDIO=simulated", "QUAVIX_SIM_KEYS=9#0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string keys = Keys(ParsePresses(result.out));
    ASSERT_GE(keys.size(), 3U) << result.out;
    EXPECT_EQ(keys, std::string("9#09#09#09#0").substr(0, keys.size()));
}

// --json --live: each press with the wall-clock time of its start, in either mode.
TEST(DecodeLive, JsonLinesCarryTheWallClockTime) {
    const std::regex line(R"(\{"key":"[0-9#*A-D]","start":[0-9]+\.[0-9]{3},"end":[0-9]+\.[0-9]{3},)"
                          R"("row_dbfs":-?[0-9]+\.[0-9],"col_dbfs":-?[0-9]+\.[0-9],)"
                          R"("start_frame":[0-9]+,"end_frame":[0-9]+,)"
                          R"("time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}"\})");
    for (const char* mode : {"--json", "--raw"}) {
        std::vector<std::string> args = {"--live", "--seconds", "1.3", "--json"};
        if (std::string(mode) == "--raw") {
            args.push_back(mode);
        }
        const auto result = Decode(args, "", {"QUAVIX_AUDIO=simulated", "QUAVIX_SIM_KEYS=9#0"});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto lines = Lines(result.out);
        ASSERT_GE(lines.size(), 3U) << mode << "\n" << result.out;
        for (const std::string& l : lines) {
            EXPECT_TRUE(std::regex_match(l, line)) << mode << ": " << l;
        }
    }
}

TEST(DecodeLive, EventsAndTraceArriveInPostingOrder) {
    const auto result = Decode({"--live", "--seconds", "0.8", "--events", "--trace", "--rate", "22050"}, "",
                               {"QUAVIX_AUDIO=simulated", "QUAVIX_SIM_KEYS=7"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::uint64_t n = 0;
    Event::Kind previous = Event::Other;
    int keys = 0;
    for (const Event& e : ParseEvents(result.out)) {
        ASSERT_NE(e.kind, Event::Other) << e.line;
        if (e.kind == Event::Magnitudes) {
            EXPECT_GT(e.n, n);
            n = e.n;
        } else if (e.kind == Event::Maximum) {
            EXPECT_EQ(previous, Event::Magnitudes);
            EXPECT_EQ(e.n, n);
        } else if (e.kind == Event::Key) {
            EXPECT_EQ(previous, Event::Maximum);
            EXPECT_EQ(e.key, '7');
            ++keys;
        } else {
            EXPECT_EQ(previous, e.see ? Event::Key : Event::Maximum) << e.line;
        }
        previous = e.kind;
    }
    EXPECT_GT(keys, 0);
}

// A key sequence played into the test sink is heard on its monitor, the default source.
TEST(DecodeLive, PrintsTheKeysPlayedIntoAPulseAudioSink) {
    const char* pulse = std::getenv("QUAVIX_TEST_PULSE");
    if (pulse == nullptr || std::string(pulse) != "1") {
        GTEST_SKIP() << "needs the private PulseAudio server: run inside tests/scripts/with-pulse.sh";
    }
    const std::string paplay = FindOnPath("paplay");
    ASSERT_FALSE(paplay.empty()) << "paplay is not installed";
    TempFolder folder;
    // Tones and gaps of 250 ms: a capture thread held up for a while loses what its ring (320 ms
    // at 16000 Hz) could not keep, and a key must outlast such a loss to be heard.
    quavix::test::CSignal signal(8000);
    signal.Gap(100);
    for (char key : std::string("2580#")) {
        signal.Key(key, 250, {-10.0}, quavix::test::Placement::Left).Gap(250);
    }
    const std::string file = folder.File("sequence.wav");
    ASSERT_TRUE(quavix::test::WriteWav(file, 8000, 2, 16, signal.Frames()));

    quavix::test::CBackgroundProcess decoder({Program("quavix-decode"), "--live", "--events", "--seconds",
                                              "60", "--rate", "16000", "--channel", "1"},
                                             {"QUAVIX_AUDIO=pulse"});
    // Capture is flowing once the first block's magnitudes are out.
    ASSERT_TRUE(decoder.WaitFor("MAGNITUDES", 20s)) << decoder.Err();
    const auto played = quavix::test::RunProcess({paplay, "--device=test_sink", "--latency-msec=100", file});
    ASSERT_EQ(played.status, 0) << played.err;
    // What paplay wrote last reaches the monitor after it ended.
    const bool all =
        decoder.WaitUntil([](const std::string& out) { return EventKeys(out).size() >= 5; }, 20s);
    decoder.Signal(SIGINT);
    ASSERT_EQ(decoder.Finish(20s), 0) << decoder.Err();
    EXPECT_TRUE(all);
    EXPECT_EQ(EventKeys(decoder.Out()), "2580#");
}

} // namespace
