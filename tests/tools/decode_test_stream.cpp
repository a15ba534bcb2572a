// quavix-decode on a pipe that stays open: fed at the pace of real time, as a recorder or a
// radio feeds it, every key is printed (and flushed) soon after its tone ends, headerless or
// headed, in every output mode, long before the pipe closes. Each run prints its figures.
#include "decode_test_support.h"

#include "tests/support/BackgroundProcess.h"
#include "tests/support/ByteText.h"
#include "tests/support/WriteAll.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace decode_test;
using namespace std::chrono_literals;
using quavix::test::BeBytes;
using quavix::test::LeBytes;
using quavix::test::WriteAll;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 8000;
constexpr std::size_t kChunkFrames = kRate / 50; // 20 ms a write
constexpr auto kLatencyLimit = 150ms;
const std::string kKeys = "159#D0";
constexpr char kWarmUpKey = '*';

enum class Header { None, Wav, Au };

// Which key a line of the output shows, or 0 for a line that shows none.
using KeyOfLine = char (*)(const std::string& line);

char PressKey(const std::string& line) {
    const auto space = line.find(' ');
    return space != std::string::npos && space + 1 < line.size() ? line[space + 1] : 0;
}

char JsonKey(const std::string& line) {
    const auto at = line.find("\"key\":\"");
    return at != std::string::npos && at + 7 < line.size() ? line[at + 7] : 0;
}

char EventKey(const std::string& line) {
    const Event e = ParseEvent(line);
    return e.kind == Event::Key || (e.kind == Event::Trace && e.see) ? e.key : 0;
}

struct StreamCase {
    const char* name;
    std::vector<std::string> args;
    Header header;
    int channels;
    KeyOfLine keyOf;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// A header as a program writing to a pipe leaves it: no sizes.
std::string HeaderBytes(Header header, int channels) {
    const auto ch = static_cast<std::uint32_t>(channels);
    if (header == Header::Wav) {
        return "RIFF" + LeBytes(0, 4) + "WAVEfmt " + LeBytes(16, 4) + LeBytes(1, 2) + LeBytes(ch, 2) +
               LeBytes(kRate, 4) + LeBytes(kRate * 2 * ch, 4) + LeBytes(2 * ch, 2) + LeBytes(16, 2) + "data" +
               LeBytes(0, 4);
    }
    if (header == Header::Au) {
        return ".snd" + BeBytes(24, 4) + BeBytes(0xFFFFFFFF, 4) + BeBytes(3, 4) + BeBytes(kRate, 4) + BeBytes(ch, 4);
    }
    return {};
}

// The samples of frames [begin, end) in the stream's layout.
std::string SampleBytes(const std::vector<std::int16_t>& stereo, std::size_t begin, std::size_t end, Header header,
                        int channels) {
    std::string bytes;
    for (std::size_t f = begin; f < end; ++f) {
        for (int c = 0; c < channels; ++c) {
            const auto v = static_cast<std::uint16_t>(stereo[2 * f + static_cast<std::size_t>(c)]);
            bytes += header == Header::Au ? std::string{static_cast<char>(v >> 8), static_cast<char>(v)}
                                          : std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
        }
    }
    return bytes;
}

class LivePipe : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LivePipe, EveryKeyArrivesSoonAfterItsToneEnds) {
    const StreamCase& c = GetParam();
    // A key to wait for before the timing starts, so that the program's start-up (slow under a
    // sanitizer on a busy machine) is not counted; then the timed keys.
    quavix::test::CSignal signal(kRate);
    signal.Gap(50).Key(kWarmUpKey, 70).Gap(250);
    const std::size_t warmUp = signal.FrameCount();
    std::vector<quavix::test::ToneSpan> spans;
    signal.Gap(100);
    for (const char key : kKeys) {
        signal.Key(key, 70, {}, quavix::test::Placement::Both, spans).Gap(80);
    }
    const std::size_t frames = signal.FrameCount();

    std::vector<std::string> argv{Program("quavix-decode")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back("-");
    quavix::test::CBackgroundProcess decode(argv, {}, true);
    ASSERT_GE(decode.Input(), 0);

    // The writer gives the warm-up at once, then keeps the pace of real time and notes when each
    // piece went into the pipe; the pipe stays open well after the last key.
    std::vector<Clock::time_point> written((frames - warmUp + kChunkFrames - 1) / kChunkFrames);
    Clock::time_point closing;
    std::atomic<bool> go{false};
    std::thread writer([&] {
        WriteAll(decode.Input(), HeaderBytes(c.header, c.channels) +
                                     SampleBytes(signal.Frames(), 0, warmUp, c.header, c.channels));
        for (const auto limit = Clock::now() + 60s; !go && Clock::now() < limit;) {
            std::this_thread::sleep_for(5ms);
        }
        const auto start = Clock::now();
        for (std::size_t i = 0; i < written.size(); ++i) {
            std::this_thread::sleep_until(start + i * 20ms);
            const std::size_t begin = warmUp + i * kChunkFrames;
            WriteAll(decode.Input(),
                     SampleBytes(signal.Frames(), begin, std::min(frames, begin + kChunkFrames), c.header, c.channels));
            written[i] = Clock::now();
        }
        std::this_thread::sleep_for(300ms);
        closing = Clock::now();
        decode.CloseInput();
    });

    // The first line of each key as it arrives.
    std::vector<std::pair<char, Clock::time_point>> arrivals;
    std::size_t parsed = 0;
    const auto deadline = Clock::now() + 60s;
    while (arrivals.size() < kKeys.size() && Clock::now() < deadline) {
        decode.WaitUntil([&](const std::string& out) { return out.find('\n', parsed) != std::string::npos; },
                         std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        const auto now = Clock::now();
        for (std::size_t end; (end = decode.Out().find('\n', parsed)) != std::string::npos; parsed = end + 1) {
            const char key = c.keyOf(decode.Out().substr(parsed, end - parsed));
            if (key == kWarmUpKey) {
                go = true;
            } else if (key != 0 && (arrivals.empty() || arrivals.back().first != key)) {
                arrivals.emplace_back(key, now);
            }
        }
    }
    go = true; // the writer ends whatever came
    writer.join();
    EXPECT_EQ(decode.Finish(10s), 0) << decode.Err();

    std::string keys;
    std::string latencies;
    for (std::size_t k = 0; k < arrivals.size() && k < spans.size(); ++k) {
        keys += arrivals[k].first;
        const auto toneEnd = written[(spans[k].end - 1 - warmUp) / kChunkFrames];
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[k].second - toneEnd);
        latencies += " " + std::to_string(late.count());
        EXPECT_LE(late, kLatencyLimit) << "key " << k << " '" << arrivals[k].first << "'";
        EXPECT_LT(arrivals[k].second, closing) << "key " << k << " came only with the end of the input";
    }
    EXPECT_EQ(keys, kKeys) << decode.Out();
    RecordProperty("latency_ms", latencies);
    std::printf("%s: ms from each tone's end to its line:%s\n", c.name, latencies.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LivePipe,
    ::testing::Values(
        StreamCase{"raw_stereo_presses", {"--rate", "8000"}, Header::None, 2, PressKey},
        StreamCase{"raw_mono_json", {"--rate", "8000", "--channels", "1", "--json"}, Header::None, 1, JsonKey},
        StreamCase{"raw_detector", {"--rate", "8000", "--raw"}, Header::None, 2, PressKey},
        StreamCase{"wav_events", {"--events"}, Header::Wav, 2, EventKey},
        StreamCase{"wav_mono_trace", {"--trace"}, Header::Wav, 1, EventKey},
        StreamCase{"wav_detector_json", {"--raw", "--json"}, Header::Wav, 1, JsonKey},
        StreamCase{"au_presses", {}, Header::Au, 2, PressKey}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
