// quavix-decode on every input route: the same key sequence from each file format (written by
// quavix-play through libsndfile, or by sox where libsndfile cannot write it), each headerless
// --format, streamed WAV on a pipe, several files in order with -j and --files-from, channels
// on their own, JSON Lines parsed by a real JSON reader, and bad files among good ones.
#include "decode_test_support.h"

#include <algorithm>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace decode_test;
using quavix::test::RunProcess;

namespace {

const std::string kKeys = "159D#*0A";

// Runs a shell command line; the programs are found on the PATH.
quavix::test::ProcessResult Shell(const std::string& command, const std::string& input = {}) {
    return RunProcess({"/bin/sh", "-c", command}, input);
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// The keys at the default settings (70 ms tones, 50 ms gaps, -10 dBFS), 8000 Hz stereo PCM.
std::string KeysWave(const TempFolder& folder, const std::string& name = "keys.wav", const std::string& keys = kKeys,
                     const std::string& rate = "8000") {
    const std::string path = folder.File(name);
    const auto r = RunProcess({Program("quavix-play"), "--keys", keys, "--rate", rate, "--write", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct FormatCase {
    const char* name;
    const char* file;
    // How the file is made from keys.wav: "play ARGS" writes with quavix-play (libsndfile),
    // "sox ARGS" converts keys.wav with sox: sox keys.wav ARGS file.
    const char* how;
    // The keys come out as written. A speech codec (GSM) may change what is heard: its
    // file must instead decode exactly as sox's own decoding of it into 16-bit PCM does.
    bool keys = true;
};

class DecodesEveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodesEveryFormat, TheSameKeys) {
    const FormatCase& c = GetParam();
    TempFolder folder;
    const std::string source = KeysWave(folder);
    const std::string file = folder.File(c.file);
    const std::string how = c.how;
    if (how.rfind("play", 0) == 0) {
        const auto r = Shell(Quoted(Program("quavix-play")) + " --keys " + kKeys + " " + how.substr(4) + " --write " +
                             Quoted(file));
        ASSERT_EQ(r.status, 0) << r.err;
    } else {
        const auto r = Shell("sox " + Quoted(source) + " " + how.substr(3) + " " + Quoted(file));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string pcm;
    if (!c.keys) {
        pcm = folder.File("sox-decoded.wav");
        ASSERT_EQ(Shell("sox " + Quoted(file) + " -e signed -b 16 " + Quoted(pcm)).status, 0);
    }
    for (const char* mode : {"", "--raw"}) {
        std::vector<std::string> args = {file};
        if (*mode != 0) {
            args.insert(args.begin(), mode);
        }
        const auto result = Decode(args);
        ASSERT_EQ(result.status, 0) << mode << result.err;
        EXPECT_EQ(result.err, "");
        if (c.keys) {
            EXPECT_EQ(Keys(ParsePresses(result.out)), kKeys) << mode << "\n" << result.out;
        } else {
            args.back() = pcm;
            EXPECT_EQ(result.out, Decode(args).out) << mode;
            if (*mode != 0) { // the detector still hears the keys through the codec
                EXPECT_GE(Lines(result.out).size(), kKeys.size() - 2) << mode << "\n" << result.out;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodesEveryFormat,
    ::testing::Values(FormatCase{"wav_pcm16", "a.wav", "play"}, FormatCase{"wav_mulaw", "a.wav", "play --encoding mulaw"},
                      FormatCase{"wav_alaw", "a.wav", "play --encoding alaw"},
                      FormatCase{"wav_mulaw_sox_mono", "a.wav", "sox -c 1 -e mu-law"},
                      FormatCase{"wav_alaw_sox", "a.wav", "sox -e a-law"},
                      FormatCase{"wav_float", "a.wav", "play --encoding float"},
                      FormatCase{"wav_u8", "a.wav", "sox -b 8 -e unsigned"},
                      FormatCase{"wav_24bit_extensible", "a.wav", "sox -b 24"},
                      FormatCase{"wav_32bit", "a.wav", "sox -b 32 -e signed"},
                      FormatCase{"wav_double", "a.wav", "sox -b 64 -e floating-point"},
                      FormatCase{"wav_ima_adpcm", "a.wav", "sox -e ima-adpcm"},
                      FormatCase{"wav_ms_adpcm", "a.wav", "sox -e ms-adpcm"},
                      FormatCase{"wav_gsm", "a.wav", "sox -c 1 -e gsm-full-rate", false},
                      FormatCase{"wav_mono_48k", "a.wav", "sox -c 1 -r 48000"},
                      FormatCase{"au_mulaw", "a.au", "play --encoding mulaw"}, FormatCase{"au_pcm", "a.au", "play"},
                      FormatCase{"aiff", "a.aiff", "play"}, FormatCase{"caf", "a.caf", "play"},
                      FormatCase{"w64", "a.w64", "play"}, FormatCase{"rf64", "a.rf64", "play"},
                      FormatCase{"flac", "a.flac", "play"}, FormatCase{"ogg_vorbis", "a.ogg", "play"},
                      FormatCase{"opus", "a.opus", "play --rate 48000"}, FormatCase{"mp3", "a.mp3", "play --rate 44100"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RawCase {
    const char* format;
    const char* sox; // sox's words for the same samples
};

class DecodesEveryRawFormat : public ::testing::TestWithParam<RawCase> {};

TEST_P(DecodesEveryRawFormat, MonoAndStereo) {
    TempFolder folder;
    const std::string source = KeysWave(folder);
    for (const char* channels : {"1", "2"}) {
        const std::string raw = folder.File(std::string("keys.") + GetParam().format);
        const auto made = Shell("sox " + Quoted(source) + " -c " + channels + " -t raw " + GetParam().sox + " " + Quoted(raw));
        ASSERT_EQ(made.status, 0) << made.err;
        const auto result =
            Decode({"--rate", "8000", "--format", GetParam().format, "--channels", channels, "-"}, Slurp(raw));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Keys(ParsePresses(result.out)), kKeys) << GetParam().format << " " << channels;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodesEveryRawFormat,
                         ::testing::Values(RawCase{"s16le", "-e signed -b 16 -L"}, RawCase{"s16be", "-e signed -b 16 -B"},
                                           RawCase{"u8", "-e unsigned -b 8"}, RawCase{"s8", "-e signed -b 8"},
                                           RawCase{"mulaw", "-e mu-law"}, RawCase{"alaw", "-e a-law"},
                                           RawCase{"f32le", "-e floating-point -b 32 -L"}),
                         [](const auto& info) { return std::string(info.param.format); });

// A WAV as programs write it to a pipe: sizes unknown (0xFFFFFFFF) or 0; an AU; and FLAC and
// CAF, which libsndfile reads only from a file.
TEST(DecodesHeadedStreams, FromAPipe) {
    TempFolder folder;
    const std::string source = KeysWave(folder);
    const std::string decode = Quoted(Program("quavix-decode"));
    for (const std::string& writer : {"sox " + Quoted(source) + " -t wav -", "sox " + Quoted(source) + " -t au -",
                                      "ffmpeg -loglevel error -i " + Quoted(source) + " -f wav -",
                                      "sox " + Quoted(source) + " -t flac -", "cat " + Quoted(source) + ".caf"}) {
        if (writer.rfind("cat ", 0) == 0) {
            ASSERT_EQ(RunProcess({Program("quavix-play"), "--keys", kKeys, "--write", source + ".caf"}).status, 0);
        }
        const auto result = Shell(writer + " | " + decode + " -");
        EXPECT_EQ(result.status, 0) << writer << "\n" << result.err;
        EXPECT_EQ(Keys(ParsePresses(result.out)), kKeys) << writer;
    }
    std::string zeroSizes = Slurp(source);
    for (std::size_t at : {std::size_t{4}, zeroSizes.find("data") + 4}) {
        zeroSizes.replace(at, 4, std::string(4, '\0'));
    }
    const auto result = Decode({"-"}, zeroSizes);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Keys(ParsePresses(result.out)), kKeys);
    // A stream that shows a format but is not one names the format, not headerless samples.
    const auto broken = Decode({"-"}, "fLaC and then nothing of the kind");
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.err.rfind("quavix-decode: standard input: a FLAC stream that cannot be read (", 0), 0U)
        << broken.err;
    const auto text = Decode({"-"}, "no sound here, only text");
    EXPECT_NE(text.err.find("headerless samples need --rate"), std::string::npos) << text.err;
}

// Several files: each line names its file, the files in the order given whatever -j does. The
// first file is far longer than the rest, so that they finish before it whichever thread takes it.
TEST(DecodesManyFiles, InTheOrderGivenAtAnyJobCount) {
    TempFolder folder;
    std::vector<std::string> files;
    std::string expected;
    const std::string keys[] = {"1234567890*#ABCD1234567890*#ABCD1234567890*#ABCD", "456", "789", "*0#", "ABCD",
                                "1A2B"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        files.push_back(KeysWave(folder, "file " + std::to_string(i) + ".wav", keys[i]));
    }
    std::string one;
    for (const char* jobs : {"1", "3", "6"}) {
        std::vector<std::string> args = {"-j", jobs};
        args.insert(args.end(), files.begin(), files.end());
        const auto result = Decode(args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::size_t line = 0;
        const auto lines = Lines(result.out);
        for (std::size_t f = 0; f < files.size(); ++f) {
            for (char key : keys[f]) {
                ASSERT_LT(line, lines.size());
                const std::string prefix = files[f] + ":";
                EXPECT_EQ(lines[line].rfind(prefix, 0), 0U) << lines[line];
                EXPECT_EQ(lines[line].back(), key) << lines[line];
                ++line;
            }
        }
        EXPECT_EQ(line, lines.size());
        if (one.empty()) {
            one = result.out;
        }
        EXPECT_EQ(result.out, one) << "-j " << jobs;
    }
    // The same list from a file and from standard input.
    std::string list;
    for (const std::string& f : files) {
        list += f + "\n";
    }
    std::ofstream(folder.File("list.txt")) << list;
    EXPECT_EQ(Decode({"--files-from", folder.File("list.txt")}).out, one);
    EXPECT_EQ(Decode({"-j", "2", "--files-from", "-"}, list).out, one);
    // A list written with CRLF line ends names the same files.
    std::string crlf;
    for (const std::string& f : files) {
        crlf += f + "\r\n";
    }
    const auto fromCrlf = Decode({"--files-from", "-"}, crlf);
    EXPECT_EQ(fromCrlf.err, "");
    EXPECT_EQ(fromCrlf.out, one);
}

// Bad files among good ones: one line each on standard error, the good ones decoded, status 2.
TEST(DecodesManyFiles, BadOnesGetALineAndTheRestGoOn) {
    TempFolder folder;
    const std::string good1 = KeysWave(folder, "good 1.wav", "12");
    const std::string good2 = KeysWave(folder, "gut é 2.wav", "34");
    const std::string text = folder.File("text.wav");
    std::ofstream(text) << "not sound at all, only text\n";
    const std::string empty = folder.File("empty.flac");
    std::ofstream(empty).flush();
    const std::string flac = folder.File("cut.flac");
    ASSERT_EQ(RunProcess({Program("quavix-play"), "--keys", "56785678567856785678", "--write", flac}).status, 0);
    std::filesystem::resize_file(flac, std::filesystem::file_size(flac) * 2 / 3);
    const std::string lying = KeysWave(folder, "lying.wav", "90");
    std::string bytes = Slurp(lying);
    const std::string more = "\x00\x00\x10\x00";
    bytes.replace(bytes.find("data") + 4, 4, more); // a data chunk far longer than the file
    std::ofstream(lying, std::ios::binary | std::ios::trunc) << bytes;
    std::vector<std::string> args = {"-j", "2", good1, text, folder.File("missing.wav")};
    std::vector<std::string> bad = {text, folder.File("missing.wav"), folder.File(""), empty, flac};
#ifndef _WIN32 // Windows has no named pipe in the file system
    const std::string fifo = folder.File("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { // a header cut short, then the writer goes away
        const int fd = open(fifo.c_str(), O_WRONLY);
        const std::string half = Slurp(good1).substr(0, 20);
        EXPECT_EQ(write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
        close(fd);
    });
    args.push_back(fifo);
    bad.push_back(fifo);
#endif
    args.insert(args.end(), {folder.File(""), empty, flac, lying, good2});
    const auto result = Decode(args);
#ifndef _WIN32
    writer.join();
#endif
    EXPECT_EQ(result.status, 2);
    const auto out = Lines(result.out);
    ASSERT_GE(out.size(), 4U) << result.out;
    EXPECT_EQ(out.front(), good1 + ":" + out.front().substr(good1.size() + 1));
    EXPECT_EQ(out.back().rfind(good2 + ":", 0), 0U) << out.back();
    EXPECT_EQ(out.back().back(), '4');
    const auto err = Lines(result.err);
    for (const std::string& b : bad) {
        EXPECT_EQ(std::count_if(err.begin(), err.end(),
                                [&](const std::string& l) { return l.rfind("quavix-decode: " + b + ": ", 0) == 0; }),
                  1)
            << b << "\n" << result.err;
    }
    EXPECT_NE(result.out.find(flac + ":"), std::string::npos) << "the presses before the cut are kept";
}

// --each-channel: one party per channel, each press labelled, in the order of their starts.
TEST(DecodesEachChannel, LabelsThePressesByChannel) {
    TempFolder folder;
    const std::string left = KeysWave(folder, "left.wav", "1111");
    const std::string right = folder.File("right.wav");
    ASSERT_EQ(RunProcess({Program("quavix-play"), "--keys", "22", "--gap-ms", "170", "--write", right}).status, 0);
    const std::string both = folder.File("both.wav");
    const std::string three = folder.File("three.flac");
    ASSERT_EQ(Shell("sox -M " + Quoted(left) + " " + Quoted(right) + " -c 2 " + Quoted(both) + " remix 1 3").status, 0);
    ASSERT_EQ(Shell("sox -M " + Quoted(left) + " " + Quoted(right) + " " + Quoted(left) + " " + Quoted(three) +
                    " remix 1 3 5")
                  .status,
              0);
    const auto result = Decode({"--each-channel", both});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string labels;
    double last = 0;
    for (const std::string& line : Lines(result.out)) {
        labels += line.substr(0, 2) + line.back();
        const double start = std::stod(line.substr(2));
        EXPECT_GE(start, last);
        last = start;
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, "111111112222::::::") << result.out; // four presses "1:...1", two "2:...2"
    const auto refused = Decode({three});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--each-channel"), std::string::npos);
    const auto split = Decode({"--each-channel", three});
    EXPECT_EQ(Lines(split.out).size(), 10U) << split.out;
}

// Every --json line is JSON, whatever the file names hold; a real reader checks them.
TEST(DecodesToJson, EveryLineParses) {
    TempFolder folder;
    const std::string odd = KeysWave(folder, "quote \" back \\ tab \t é \x01.wav", "159");
    const std::string plain = KeysWave(folder, "plain.wav", "D#");
    const std::string checker = folder.File("check.py");
    std::ofstream(checker) << "import json, sys\n"
                              "for line in sys.stdin:\n"
                              "    o = json.loads(line)\n"
                              "    if o.get('type') == 'file':  # what each file gave; a press has no type\n"
                              "        assert 'key' not in o and o['status'] == 'ok' and o['error'] is None, o\n"
                              "        continue\n"
                              "    assert set(o) >= {'key', 'start', 'end', 'row_dbfs', 'col_dbfs'}, o\n"
                              "    assert o['end'] > o['start'] and -60 < o['row_dbfs'] < 0 and -60 < o['col_dbfs'] < 0, o\n"
                              "    print(o.get('file', '-'), o.get('channel', 0), o['key'])\n";
    for (const char* mode : {"--json", "--raw"}) {
        std::string command = Quoted(Program("quavix-decode")) + " --json " + (std::string(mode) == "--raw" ? "--raw " : "") +
                              Quoted(odd) + " " + Quoted(plain) + " | PYTHONIOENCODING=utf-8 python3 " + Quoted(checker);
        const auto result = Shell(command);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 5U) << result.out;
        EXPECT_EQ(lines[0], odd + " 0 1");
        EXPECT_EQ(lines[4], plain + " 0 #");
    }
    const auto channels = Shell(Quoted(Program("quavix-decode")) + " --json --each-channel " + Quoted(plain) +
                                " | PYTHONIOENCODING=utf-8 python3 " + Quoted(checker));
    EXPECT_EQ(channels.out, "- 1 D\n- 2 D\n- 1 #\n- 2 #\n") << channels.err;
}

} // namespace
