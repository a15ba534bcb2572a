// quavix-play end to end: its refusals, the files it writes (byte by byte, and decoded by
// quavix-decode), a clean stop on a signal, and key sequences played into a PulseAudio null
// sink whose monitor quavix-decode listens to.
#include "tests/support/BackgroundProcess.h"
#include "tests/support/Process.h"
#include "tests/support/TempPath.h"
#include "tools/quavix-play/DtmfSequence.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using quavix::test::RunProcess;

std::string Bin(const std::string& program) {
    const char* dir = std::getenv("QUAVIX_BIN_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + program;
}

// A path of this run's own.
std::string Temp(const std::string& name) {
    return quavix::test::TempPath("play-test-" + name);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The keys of quavix-decode's lines for people: "<seconds> <key>" per press.
std::string PressedKeys(const std::string& out) {
    std::string keys;
    for (const std::string& line : Lines(out)) {
        std::istringstream words(line);
        double seconds = 0;
        std::string key;
        if (words >> seconds >> key && key.size() == 1) {
            keys += key;
        }
    }
    return keys;
}

// The keys of quavix-decode's --events lines ("KEY <n> <c>"), a run of one key taken as one
// press (the sequences tested never repeat a key twice in a row).
std::string EventKeys(const std::string& out) {
    std::string keys;
    for (const std::string& line : Lines(out)) {
        std::istringstream words(line);
        std::string tag;
        long long frames = 0;
        std::string key;
        if (words >> tag >> frames >> key && tag == "KEY" && key.size() == 1 &&
            (keys.empty() || keys.back() != key[0])) {
            keys += key;
        }
    }
    return keys;
}

using Background = quavix::test::CBackgroundProcess;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A playable 16-bit stereo file, written by the tool itself.
std::string GoodWave() {
    const std::string path = Temp("play-good.wav");
    const auto r = RunProcess({Bin("quavix-play"), "--keys", "1", "--write", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

TEST(PlayTool, HelpGoesToStandardOutput) {
    const auto r = RunProcess({Bin("quavix-play"), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("quavix-play --keys KEYS"), std::string::npos);
    EXPECT_NE(r.out.find("--list-devices"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

// Every bad input ends with status 2 and one line on standard error saying what is wrong.
TEST(PlayTool, BadInputGetsOneLineAndStatusTwo) {
    struct Row {
        std::vector<std::string> args;
        std::string said;
        std::vector<std::string> environment = {"QUAVIX_AUDIO=simulated"};
    };
    const std::string good = GoodWave();
    const std::string text = Temp("play-text.wav");
    WriteText(text, "this is not a wave file, only some text of no use to anyone at all");
    std::filesystem::create_directories(Temp("play-folder"));
    const Row rows[] = {
        {{"--keys", "12X"}, "unknown key 'X'"},
        {{"--keys"}, "missing value for --keys"},
        {{"--keys", ""}, "no keys"},
        {{"--keys", "1", "--rate", "abc"}, "--rate"},
        {{"--keys", "1", "--rate", "100"}, "rate"},
        {{"--keys", "1", "--tone-ms", "0"}, "tone length"},
        {{"--keys", "1", "--gap-ms", "-5"}, "--gap-ms"},
        {{"--keys", "1", "--level-db", "0"}, "clip"},
        {{"--keys", "1", "--twist-db", "50"}, "twist"},
        {{"--keys", "1", "--level-db", "nan"}, "--level-db"},
        {{"--keys", "1", "--write", "x.wav", "--device", "0"}, "exclude"},
        {{"--keys", "1", good}, "not both"},
        {{"--keys", "1", "--seconds", "2"}, "--seconds"},
        {{"--rate", "8000", good}, "need --keys"},
        {{"--seconds", "-1", good}, "--seconds"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"--keys=1", "--rate=abc"}, "--rate"},
        {{"--list-devices=all"}, "--list-devices takes no value"},
        {{}, "nothing to play"},
        {{good, good}, "more than one file"},
        {{Temp("play-missing.wav")}, "no such file"},
        {{text}, "not a readable sound file"},
        {{Temp("play-folder")}, "directory"},
        {{"--keys", "1", "--encoding", "ulaw", "--write", "x.wav"}, "--encoding"},
        {{"--keys", "1", "--encoding", "mulaw"}, "--encoding goes with --write"},
        {{"--keys", "1", "--encoding", "alaw", "--write", Temp("x.flac")}, "encoding of its own"},
        {{"--keys", "1", "--rate", "11025", "--write", Temp("x.opus")}, "cannot create"},
        {{"--device", "99", good}, "device 99 out of range"},
        {{"--device", "-1", good}, "--device"},
        {{"--keys", "1", "--device", "2"}, "device 2 out of range"},
        {{"--keys", "1", "--write", Temp("no-such-folder/out.wav")}, "cannot create"},
        {{good},
         "no playback device from the sound system 'pulse' (",
         {"QUAVIX_AUDIO=pulse", "PULSE_SERVER=unix:/nonexistent/quavix-test"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> argv = {Bin("quavix-play")};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const auto r = RunProcess(argv, {}, row.environment);
        const std::string what = ::testing::PrintToString(row.args);
        EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << what;
        ASSERT_EQ(Lines(r.err).size(), 1u) << what << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("quavix-play: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << what << "\n" << r.err;
    }
}

std::vector<std::uint8_t> LittleEndian(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
}

// The written file: the 56-byte header of the wave-file writer, then exactly the samples of
// the sequence, 16-bit little-endian stereo; the same on standard output for "--write -".
TEST(PlayTool, WritesAByteExactWaveFile) {
    struct Row {
        std::string keys;
        std::vector<std::string> options;
        DtmfSequence::Settings settings;
    };
    DtmfSequence::Settings fast;
    fast.rate = 44100;
    fast.toneMs = 45;
    fast.gapMs = 33;
    fast.levelDb = -20;
    fast.twistDb = 2.5;
    const Row rows[] = {
        {"159", {}, {}},
        {"*0#d",
         {"--rate", "44100", "--tone-ms", "45", "--gap-ms", "33", "--level-db", "-20", "--twist-db", "2.5"},
         fast},
    };
    for (const Row& row : rows) {
        const std::string path = Temp("play-write.wav");
        std::vector<std::string> argv = {Bin("quavix-play"), "--keys", row.keys, "--write", path};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        const auto r = RunProcess(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        // "-" writes the same file to standard output; --name=value means --name value.
        std::vector<std::string> joined = {Bin("quavix-play"), "--keys=" + row.keys, "--write=-"};
        for (std::size_t i = 0; i + 1 < row.options.size(); i += 2) {
            joined.push_back(row.options[i] + "=" + row.options[i + 1]);
        }
        const auto piped = RunProcess(joined);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");

        const auto data = LittleEndian(DtmfSequence(row.settings).Synthesise(row.keys, 2));
        const auto n = static_cast<std::uint32_t>(data.size());
        const std::uint32_t rate = row.settings.rate;
        std::vector<std::uint8_t> expected;
        const auto tag = [&](const char* id) { expected.insert(expected.end(), id, id + 4); };
        const auto put = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                expected.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        };
        tag("RIFF");
        put(48 + n, 4);
        tag("WAVE");
        tag("fmt ");
        put(16, 4);
        put(1, 2);        // PCM
        put(2, 2);        // stereo
        put(rate, 4);     // frames per second
        put(rate * 4, 4); // bytes per second
        put(4, 2);        // block alignment
        put(16, 2);       // bits per sample
        tag("fact");
        put(4, 4);
        put(0, 4);
        tag("data");
        put(n, 4);
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(ReadBytes(path), expected) << row.keys;
        EXPECT_EQ(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()), expected) << row.keys;
    }
}

// Written at every rate of the dialog, and with other tone shapes, the keys decode back.
TEST(PlayTool, WrittenFileDecodesToTheKeys) {
#if defined(_WIN32)
    const std::string decoder = Bin("quavix-decode") + ".exe"; // the runner finds it without
#else
    const std::string decoder = Bin("quavix-decode");
#endif
    ASSERT_TRUE(std::filesystem::exists(decoder)) << "quavix-decode is not built";
    struct Row {
        std::vector<std::string> options;
        std::string keys;
    };
    const std::string all = "123A456B789C*0#D";
    std::vector<Row> rows;
    for (const char* rate : {"8000", "11025", "16000", "22050", "32000", "44100", "48000"}) {
        rows.push_back({{"--rate", rate}, all});
    }
    rows.push_back({{"--level-db", "-25", "--twist-db", "-3"}, "9C*0"});
    rows.push_back({{"--tone-ms", "45", "--gap-ms", "40", "--rate", "16000"}, "2B7d"});
    for (const Row& row : rows) {
        const std::string path = Temp("play-decode.wav");
        std::vector<std::string> argv = {Bin("quavix-play"), "--keys", row.keys, "--write", path};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        const auto written = RunProcess(argv);
        ASSERT_EQ(written.status, 0) << written.err;
        const auto decoded = RunProcess({Bin("quavix-decode"), path});
        const std::string what = ::testing::PrintToString(row.options);
        EXPECT_EQ(decoded.status, 0) << what << "\n" << decoded.err;
        std::string upper = row.keys;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(PressedKeys(decoded.out), upper) << what << "\n" << decoded.out;
    }
}

// Played on the paced simulated device, a sequence ends by itself once heard, and the temporary
// file it was played from is gone; a file played without an end stops cleanly at SIGTERM.
TEST(PlayTool, StopsBySequenceEndAndBySignal) {
    const std::string folder = Temp("play-tmp");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Background keys({Bin("quavix-play"), "--keys", "42"}, {"QUAVIX_AUDIO=simulated", "TMPDIR=" + folder});
    EXPECT_EQ(keys.Finish(30s), 0) << keys.Err();
    EXPECT_EQ(keys.Out() + keys.Err(), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    Background file({Bin("quavix-play"), GoodWave()}, {"QUAVIX_AUDIO=simulated", "QUAVIX_TRACE=1"});
    // The worker's first trace line: the device plays, and the signal handlers are in place.
    ASSERT_TRUE(file.WaitFor("CreateThreadOut", 20s, true)) << file.Err();
    file.Signal(SIGTERM);
    EXPECT_EQ(file.Finish(20s), 0) << file.Err();
    EXPECT_NE(file.Err().find("CDirectSoundOut::WorkThread kill Event"), std::string::npos);
}

// ---- Loop-back through a private PulseAudio server ------------------------------------------

class PlayLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("QUAVIX_TEST_PULSE") == nullptr) {
            GTEST_SKIP() << "needs the private PulseAudio server: run under tests/scripts/with-pulse.sh";
        }
    #if defined(_WIN32)
    const std::string decoder = Bin("quavix-decode") + ".exe"; // the runner finds it without
#else
    const std::string decoder = Bin("quavix-decode");
#endif
    ASSERT_TRUE(std::filesystem::exists(decoder)) << "quavix-decode is not built";
        // libpulse hands memory between its own threads in code that the thread sanitizer does
        // not see, and then reports races inside libpulse; in a sanitizer build the programs
        // would end with its exit code. Races in our own code are still reported.
        const std::string suppressions = Temp("play-tsan.supp");
        WriteText(suppressions, "race:libpulse\n");
        const char* tsan = std::getenv("TSAN_OPTIONS");
        m_Pulse.push_back("TSAN_OPTIONS=" + std::string(tsan != nullptr ? tsan : "") +
                          ":suppressions=" + suppressions);
        // The null sink "Test_Sink" when the list has it, else the default device.
        const auto list = RunProcess({Bin("quavix-play"), "--list-devices"}, {}, m_Pulse);
        ASSERT_EQ(list.status, 0) << list.err;
        for (const std::string& line : Lines(list.out)) {
            if (line.find("Test_Sink") != std::string::npos) {
                m_Device = {"--device", line.substr(0, line.find(' '))};
            }
        }
    }

    // Runs `play` while quavix-decode listens to the sink's monitor; the keys it heard. The
    // decoder is stopped once it has heard `expected` keys: what the player wrote last is still
    // in the server's buffers when the player ends, and reaches the monitor after it.
    std::string PlayAndDecode(std::vector<std::string> play, std::size_t expected) {
        Background decode({Bin("quavix-decode"), "--live", "--events", "--seconds", "60"}, m_Pulse);
        // Capture is flowing once the first block's magnitudes are out.
        EXPECT_TRUE(decode.WaitFor("MAGNITUDES", 20s)) << decode.Err();
        play.insert(play.end(), m_Device.begin(), m_Device.end());
        Background player(play, m_Pulse);
        EXPECT_EQ(player.Finish(30s), 0) << player.Err();
        const bool heard = decode.WaitUntil(
            [expected](const std::string& out) { return EventKeys(out).size() >= expected; }, 20s);
        decode.Signal(SIGINT);
        EXPECT_EQ(decode.Finish(20s), 0) << decode.Err();
        EXPECT_TRUE(heard) << "heard only \"" << EventKeys(decode.Out()) << "\"";
        return EventKeys(decode.Out());
    }

    std::vector<std::string> m_Pulse = {"QUAVIX_AUDIO=pulse"};
    std::vector<std::string> m_Device;
};

// Each tone and each gap lasts longer than the playback ring holds at the row's rate (20480
// bytes: 640 ms at 8000 Hz, 116 ms at 44100 Hz). A worker held up for longer than the ring lets
// the device play what the ring last held once more; with tones and gaps that long that is at
// most a piece of the key being played, heard as the same press, so that the keys come back
// exactly however starved the machine is.
struct LoopbackRow {
    const char* rate;
    std::string keys;
    const char* toneMs; // and the gap after each tone
};

TEST_F(PlayLoopback, KeySequenceComesBackInOrder) {
    for (const LoopbackRow& row : {LoopbackRow{"8000", "1A5", "660"}, LoopbackRow{"44100", "7*D29", "140"}}) {
        const std::vector<std::string> play = {Bin("quavix-play"), "--keys",   row.keys,
                                               "--rate",           row.rate,   "--tone-ms",
                                               row.toneMs,         "--gap-ms", row.toneMs};
        EXPECT_EQ(PlayAndDecode(play, row.keys.size()), row.keys) << row.rate << " Hz";
    }
}

TEST_F(PlayLoopback, WrittenFilePlaysInALoop) {
    for (const LoopbackRow& row : {LoopbackRow{"8000", "36B", "660"}, LoopbackRow{"44100", "C40*", "140"}}) {
        const std::string path = Temp("play-loop.wav");
        const auto written = RunProcess({Bin("quavix-play"), "--keys", row.keys, "--rate", row.rate,
                                         "--tone-ms", row.toneMs, "--gap-ms", row.toneMs, "--write", path});
        ASSERT_EQ(written.status, 0) << written.err;
        // Two passes of the file and half a second: the player's clock runs from its start, and a
        // loaded machine may take a while to bring the first sound to the server. Heard: the keys,
        // then at least the start of the next pass.
        const double pass = 2 * std::stod(row.toneMs) / 1000 * static_cast<double>(row.keys.size());
        const std::string looped = row.keys + row.keys + row.keys + row.keys;
        const std::string heard = PlayAndDecode(
            {Bin("quavix-play"), path, "--seconds", std::to_string(2 * pass + 0.5)}, row.keys.size() + 1);
        EXPECT_GT(heard.size(), row.keys.size()) << row.rate << " Hz: heard " << heard;
        EXPECT_EQ(heard, looped.substr(0, heard.size())) << row.rate << " Hz";
    }
}

} // namespace
