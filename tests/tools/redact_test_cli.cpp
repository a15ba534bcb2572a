// quavix-redact's command line: the stream through pipes (length, look-ahead, flushed as it
// comes), no switch in the environment that leaves a key, batches in order with a bad file among them,
// --in-place, and bad input with nothing written.
#include "redact_test_support.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/WriteAll.h"

#include <chrono>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

using namespace redact_test;
using namespace std::chrono_literals;
using quavix::test::WriteAll;

namespace {

// Headerless samples through pipes: everything but the look-ahead comes out before the input
// ends (it is written as it comes), and exactly the input's length comes out in all.
TEST(RedactStream, AsManySamplesOutAsInFlushedAsTheyCome) {
    const CallRecording& call = MonoCall();
    const std::string in(reinterpret_cast<const char*>(call.frames.data()), call.frames.size() * 2);
    const std::size_t lookAhead = 70 * 8 * 2; // the default guard of 20 ms plus 50 ms, 8 kHz 16-bit mono
    quavix::test::CBackgroundProcess redact({Program("quavix-redact"), "--rate", "8000", "--channels", "1", "-", "-"},
                                            {}, true);
    const std::size_t first = in.size() / 4 * 2; // whole frames
    ASSERT_TRUE(WriteAll(redact.Input(), in.substr(0, first)));
    EXPECT_TRUE(redact.WaitUntil([&](const std::string& out) { return out.size() >= first - lookAhead; }, 20s))
        << "the output waits for more than the look-ahead";
    ASSERT_TRUE(WriteAll(redact.Input(), in.substr(first)));
    EXPECT_EQ(redact.Finish(20s), 0) << redact.Err();
    ASSERT_EQ(redact.Out().size(), in.size());
    std::vector<std::int16_t> masked(call.frames.size());
    std::memcpy(masked.data(), redact.Out().data(), in.size());
    if (SpandspKeys(call.frames) >= 0) {
        EXPECT_EQ(SpandspKeys(masked), 0);
    }
    EXPECT_EQ(MultimonKeys(masked, 8000) > 0, false);
}

// A WAV stream: its header passed on unchanged, the samples masked, nothing more or less.
TEST(RedactStream, WavHeaderPassedOn) {
    TempFolder folder;
    const std::string wav = Slurp(MonoWav(folder, "call.wav"));
    const auto r = Redact({"-", "-", "--json"}, wav);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), wav.size());
    EXPECT_EQ(r.out.substr(0, 44), wav.substr(0, 44));
    EXPECT_EQ(ParseJsonSpans(r.err).size(), ParseJsonSpans(Redact({folder.File("call.wav"), folder.File("m.wav"), "--json"}).out).size());
    const std::string masked = folder.File("stream-out.wav");
    std::ofstream(masked, std::ios::binary) << r.out;
    EXPECT_EQ(QuavixKeys(masked), 0);
}

// A stream whose header claims more channels than any reader takes: refused with one line before
// anything is sized by the count, nothing written.
TEST(RedactStream, AHeaderOfTooManyChannelsIsRefused) {
    TempFolder folder;
    std::string wav = Slurp(MonoWav(folder, "call.wav"));
    wav[22] = static_cast<char>(1025 & 0xFF);
    wav[23] = static_cast<char>(1025 >> 8);
    const auto r = Redact({"-", "-"}, wav);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes written";
    EXPECT_EQ(r.err, "quavix-redact: standard input: 1025 channels: more than 1024, the most this build reads\n");
}

// Nothing in the environment weakens masking: the variable that once cut spans short for a
// test is no switch of the shipped program (tests reach that hook through the library), so the
// long key is masked whole and --check finds nothing.
TEST(RedactCheck, NoSwitchInTheEnvironmentLeavesAKey) {
    TempFolder folder;
    const std::string in = folder.File("held.wav");
    const auto made = quavix::test::RunProcess({Program("quavix-play"), "--keys", "7", "--tone-ms", "400", "--write", in});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string out = folder.File("masked.wav");
    const auto r = Redact({in, out, "--check"}, {}, {"QUAVIX_REDACT_TEST_TRIM_MS=1000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("keys left"), std::string::npos) << r.err;
    EXPECT_EQ(QuavixKeys(out), 0);
}

// Several files: the report in the order of the names, each line naming its file, a bad file's
// one line on standard error, the others written, status 2. Keys only when asked for.
TEST(RedactBatch, InOrderWithABadFileAmongThem) {
    TempFolder folder;
    const std::string a = MonoWav(folder, "a.wav");
    const std::string b = folder.File("b.wav");
    std::ofstream(b) << "not a sound";
    const std::string c = MonoWav(folder, "c.wav");
    const std::string dir = folder.File("out");
    const auto r = Redact({a, b, c, "--out-dir", dir, "-j", "3", "--show-keys"});
    EXPECT_EQ(r.status, 2);
    const auto lines = Lines(r.out);
    const std::size_t keyCount = MonoCall().keys.size();
    ASSERT_EQ(lines.size(), 2 * keyCount + 3) << r.out; // and a line per file
    EXPECT_EQ(lines.front().rfind(a + ":", 0), 0U) << lines.front();
    EXPECT_EQ(lines[keyCount + 1], b + ": failed, nothing written");
    EXPECT_EQ(lines.back().rfind(c + ": ", 0), 0U) << lines.back();
    std::string keys;
    for (std::size_t i = 0; i < keyCount; ++i) {
        keys += lines[i].substr(lines[i].rfind(' ') + 1);
    }
    EXPECT_EQ(keys, MonoCall().keys);
    EXPECT_EQ(Lines(r.err).size(), 1U) << r.err;
    EXPECT_NE(r.err.find(b + ": "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir + "/a.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.wav"));
    EXPECT_EQ(QuavixKeys(dir + "/c.wav"), 0);
    // Without --show-keys the report holds times only (and the file's line at the end).
    const auto plain = Redact({a, folder.File("plain.wav")});
    auto spanLines = Lines(plain.out);
    ASSERT_FALSE(spanLines.empty());
    EXPECT_EQ(spanLines.back().rfind(a + ": ", 0), 0U) << spanLines.back();
    spanLines.pop_back();
    for (const std::string& line : spanLines) {
        EXPECT_EQ(line.find_first_not_of("0123456789. "), std::string::npos) << line;
    }
}

TEST(RedactInPlace, RewritesTheFileAndLeavesNothingBeside) {
    TempFolder folder;
    const std::string in = MonoWav(folder, "call.wav");
    const auto listed = folder.File("list.txt");
    std::ofstream(listed) << in << "\n";
    const auto r = Redact({"--in-place", "--files-from", listed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(QuavixKeys(in), 0);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(in).parent_path())) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 2U) << "no temporary file is left";
}

struct BadCase {
    const char* name;
    std::vector<std::string> args; // IN is {in}, OUT {out}, a missing file {missing}
    const char* message;           // a piece of the one line on standard error
    bool names = false;            // the line names the first argument
};

// A WAV of the call whose header claims 1025 channels (the samples then make few frames), in a
// folder of its own.
std::string WideWav(const TempFolder& folder) {
    std::string bytes = Slurp(MonoWav(folder, "wide.wav"));
    std::filesystem::create_directories(folder.File("wide"));
    const std::string path = folder.File("wide/1025.wav");
    std::filesystem::remove(folder.File("wide.wav"));
    bytes[22] = static_cast<char>(1025 & 0xFF);
    bytes[23] = static_cast<char>(1025 >> 8);
    bytes[32] = static_cast<char>(2050 & 0xFF);
    bytes[33] = static_cast<char>(2050 >> 8);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusesBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(RefusesBadInput, WithOneLineAndNothingWritten) {
    TempFolder folder;
    const std::string in = MonoWav(folder, "call.wav");
    const std::string before = Slurp(in);
    std::ofstream(folder.File("notes.txt")) << "hello";
    std::filesystem::create_symlink("nowhere.wav", folder.File("dangling.wav"));
    ASSERT_EQ(::mkfifo(folder.File("fifo.wav").c_str(), 0600), 0);
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"{in}", in},
                 {"{out}", folder.File("out.wav")},
                 {"{missing}", folder.File("missing.wav")},
                 {"{text}", folder.File("notes.txt")},
                 {"{dir}", folder.File("")},
                 {"{in-again}", folder.File("./call.wav")},
                 {"{dangling}", folder.File("dangling.wav")},
                 {"{fifo}", folder.File("fifo.wav")},
                 {"{wide}", a == "{wide}" ? WideWav(folder) : ""}}) {
            if (a == from) {
                a = to;
            }
        }
        args.push_back(a);
    }
    const auto r = Redact(args);
    EXPECT_EQ(r.status, 2);
    if (GetParam().names) {
        EXPECT_NE(r.err.find(args.front()), std::string::npos) << "the line names the file: " << r.err;
    }
    EXPECT_EQ(Lines(r.err).size(), 1U) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // Nothing, or for a file that was tried its one line: it failed.
    const std::string tried = ": failed, nothing written\n";
    EXPECT_TRUE(r.out.empty() || (Lines(r.out).size() == 1 && r.out.size() > tried.size() &&
                                  r.out.compare(r.out.size() - tried.size(), tried.size(), tried) == 0))
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.wav")));
    EXPECT_EQ(Slurp(in), before) << "the input is never touched";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(in).parent_path())) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 2U) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesBadInput,
    ::testing::Values(BadCase{"out_is_in", {"{in}", "{in}"}, "the output is the input file"},
                      BadCase{"out_is_in_by_another_name", {"{in}", "{in-again}"}, "the output is the input file"},
                      BadCase{"missing_file", {"{missing}", "{out}"}, "No such file"},
                      BadCase{"not_a_sound_file", {"{text}", "{out}"}, "not a sound file"},
                      BadCase{"a_directory", {"{dir}", "{out}"}, "not a regular file"},
                      // OUT is written through a symbolic link, never over one that leads nowhere, nor over a
                      // file that is not a regular one.
                      BadCase{"out_a_dangling_link", {"{in}", "{dangling}"}, "a symbolic link to a file that does not exist"},
                      BadCase{"out_a_fifo", {"{in}", "{fifo}"}, "not a regular file"},
                      BadCase{"guard_too_long", {"--guard", "61", "{in}", "{out}"}, "--guard"},
                      BadCase{"guard_too_long_given_with_equals", {"--guard=61", "{in}", "{out}"},
                              "--guard: '61' is not"},
                      BadCase{"rate_out_of_range", {"--rate=3000", "-", "-"}, "from 4000 to 384000 Hz only"},
                      BadCase{"unknown_fill", {"--fill", "pink", "{in}", "{out}"}, "--fill"},
                      BadCase{"two_inputs_no_dir", {"{in}", "{in}", "{out}"}, "--out-dir"},
                      BadCase{"check_on_a_stream", {"--check", "-", "-"}, "--check"},
                      BadCase{"encoding_the_container_lacks", {"--encoding", "mulaw", "{in}", "out.flac"},
                              "encoding"},
                      BadCase{"unknown_option", {"--mask-all", "{in}", "{out}"}, "unknown option"},
                      BadCase{"channels_beyond_the_limit", {"{wide}", "{out}"},
                              "1025 channels: more than 1024, the most this build reads", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
