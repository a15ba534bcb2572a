// quavix-redact with the files a user has: --in-place through a symbolic link and on a file with
// a second hard link, the owner, group and mode kept, Ctrl-C and kill in the middle of a file,
// --out-dir --parents, one audit line per file (text and JSON), and the tags of each format
// kept with an MP3's bit rate and length.
#include "redact_test_support.h"
#include "tests/support/BackgroundProcess.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace redact_test;
using namespace std::chrono_literals;

namespace {

// The regular files of a folder other than those named, by name: what a run left behind.
std::vector<std::string> OtherFiles(const std::string& folder, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            others.push_back(name);
        }
    }
    return others;
}

// A symbolic link stays a link; the recording it leads to is masked.
TEST(RedactInPlace, ThroughASymbolicLinkMasksItsTarget) {
    TempFolder folder;
    std::filesystem::create_directories(folder.File("store"));
    const std::string real = MonoWav(folder, "store/call.wav");
    const std::string link = folder.File("call-link.wav");
    std::filesystem::create_symlink("store/call.wav", link);
    const auto r = Redact({"--in-place", link});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a file";
    EXPECT_EQ(std::filesystem::read_symlink(link), "store/call.wav");
    EXPECT_EQ(QuavixKeys(real), 0) << "the recording behind the link keeps its keys";
    EXPECT_EQ(OtherFiles(folder.File(""), {"store", "call-link.wav"}), std::vector<std::string>{});
    EXPECT_EQ(OtherFiles(folder.File("store"), {"call.wav"}), std::vector<std::string>{});
}

// A second name of the same file would keep every key: refused, both names untouched.
TEST(RedactInPlace, RefusesAFileWithASecondHardLink) {
    TempFolder folder;
    const std::string in = MonoWav(folder, "call.wav");
    const std::string other = folder.File("archive-copy.wav");
    std::filesystem::create_hard_link(in, other);
    const std::string before = Slurp(in);
    const auto r = Redact({"--in-place", in});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(in + ": it has 2 hard links"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(in), before);
    EXPECT_EQ(std::filesystem::hard_link_count(in), 2U);
    EXPECT_EQ(OtherFiles(folder.File(""), {"call.wav", "archive-copy.wav"}), std::vector<std::string>{});
    // As an output that is not the input, a file's name is replaced as usual.
    const auto copy = Redact({in, folder.File("masked.wav")});
    EXPECT_EQ(copy.status, 0) << copy.err;
}

// The rewritten file keeps the owner, group and mode of the one it replaces (the owner only
// where this test may give a file away: as root).
TEST(RedactInPlace, KeepsOwnerGroupAndMode) {
    TempFolder folder;
    const std::string in = MonoWav(folder, "call.wav");
    const std::string out = MonoWav(folder, "earlier-output.wav");
    const bool root = ::geteuid() == 0;
    for (const std::string& path : {in, out}) {
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
    }
    ASSERT_EQ(Redact({"--in-place", in}).status, 0);
    ASSERT_EQ(Redact({in, out}).status, 0);
    for (const std::string& path : {in, out}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640U) << path;
        if (root) {
            EXPECT_EQ(st.st_uid, 65534U) << path;
            EXPECT_EQ(st.st_gid, 65534U) << path;
        }
    }
    EXPECT_EQ(QuavixKeys(in), 0);
    if (!root) {
        GTEST_SKIP() << "the owner is kept only where a file can be given away: run as root to check it";
    }
}

struct SignalCase {
    const char* name;
    int signal;
    bool inPlace;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class StopsCleanly : public ::testing::TestWithParam<SignalCase> {};

// A stop signal while a file is being redacted: the program ends by the signal, the file it was
// replacing is whole, and no temporary file is left beside it.
TEST_P(StopsCleanly, OriginalWholeAndNoTemporaryFile) {
    const SignalCase& c = GetParam();
    std::signal(c.signal, SIG_DFL); // a test run in the background may have SIGINT ignored
    TempFolder folder;
    CallRecording longCall = MonoCall();
    for (int i = 0; i < 30; ++i) { // about four minutes: the program is caught in the middle
        longCall.frames.insert(longCall.frames.end(), MonoCall().frames.begin(), MonoCall().frames.end());
    }
    const std::string in = folder.File("long.wav");
    ASSERT_TRUE(WriteSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, longCall));
    const std::string out = folder.File("masked.wav");
    std::ofstream(out) << "an earlier output";
    const std::string target = c.inPlace ? in : out;
    const std::string before = Slurp(target);
    quavix::test::CBackgroundProcess redact(
        c.inPlace ? std::vector<std::string>{Program("quavix-redact"), "--in-place", in}
                  : std::vector<std::string>{Program("quavix-redact"), in, out},
        {});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (OtherFiles(folder.File(""), {"long.wav", "masked.wav"}).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(OtherFiles(folder.File(""), {"long.wav", "masked.wav"}).empty()) << "no temporary file seen";
    redact.Signal(c.signal);
    EXPECT_EQ(redact.Finish(20s), -1) << "ended by the signal: " << redact.Err();
    EXPECT_EQ(OtherFiles(folder.File(""), {"long.wav", "masked.wav"}), std::vector<std::string>{});
    EXPECT_TRUE(Slurp(target) == before) << "the file being replaced is not whole";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopsCleanly,
                         ::testing::Values(SignalCase{"sigint_in_place", SIGINT, true},
                                           SignalCase{"sigterm_in_place", SIGTERM, true},
                                           SignalCase{"sighup_to_an_output", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --parents keeps the folders: two recordings of one name from two days go in one run. A name
// that climbs out of DIR is refused; without --parents the second is refused as before.
TEST(RedactOutDir, ParentsKeepTheFolders) {
    TempFolder folder;
    std::filesystem::create_directories(folder.File("calls/0412"));
    std::filesystem::create_directories(folder.File("calls/0413"));
    MonoWav(folder, "calls/0412/call.wav");
    MonoWav(folder, "calls/0413/call.wav");
    const std::string dir = folder.File("masked");
    // Relative names, as a user types them in the archive's folder.
    const auto r = quavix::test::RunProcess({"/bin/sh", "-c",
                                             "cd \"$1\" && \"$0\" --out-dir masked --parents calls/0412/call.wav "
                                             "./calls/0413/call.wav ../x/call.wav",
                                             Program("quavix-redact"), folder.File("")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("../x/call.wav: --parents: a name that climbs out with '..'"), std::string::npos) << r.err;
    EXPECT_EQ(QuavixKeys(dir + "/calls/0412/call.wav"), 0);
    EXPECT_EQ(QuavixKeys(dir + "/calls/0413/call.wav"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("x")));
    const auto flat = Redact({folder.File("calls/0412/call.wav"), folder.File("calls/0413/call.wav"), "--out-dir",
                              folder.File("flat")});
    EXPECT_EQ(flat.status, 2);
    EXPECT_NE(flat.err.find("is taken by an earlier input of the same name (--parents keeps"), std::string::npos)
        << flat.err;
}

// One line per file after its spans, files without keys and failed ones included; in JSON an
// object with "type":"file" that span objects lack.
TEST(RedactReport, ALinePerFile) {
    TempFolder folder;
    const std::string keyed = MonoWav(folder, "keyed.wav");
    const std::string quiet = folder.File("quiet.wav");
    CallRecording silence = MonoCall();
    std::fill(silence.frames.begin(), silence.frames.end(), std::int16_t{0});
    ASSERT_TRUE(WriteSound(quiet, SF_FORMAT_WAV | SF_FORMAT_PCM_16, silence));
    const std::string bad = folder.File("bad.wav");
    std::ofstream(bad) << "not a sound";
    const std::string dir = folder.File("out");
    const std::size_t keys = MonoCall().keys.size();

    const auto json = Redact({keyed, quiet, bad, "--out-dir", dir, "--json", "--check", "-j", "2"});
    EXPECT_EQ(json.status, 2) << json.err;
    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), keys + 3) << json.out;
    for (std::size_t i = 0; i < keys; ++i) {
        EXPECT_EQ(lines[i].rfind("{\"file\":\"" + keyed + "\",\"channel\":0,", 0), 0U) << lines[i];
    }
    const std::string k = std::to_string(keys);
    EXPECT_EQ(lines[keys], "{\"type\":\"file\",\"file\":\"" + keyed + "\",\"keys\":" + k +
                               ",\"status\":\"ok\",\"error\":null,\"out\":\"" + dir + "/keyed.wav\",\"spans\":" + k +
                               ",\"suspects\":0,\"keys_left\":0}");
    EXPECT_EQ(lines[keys + 1], "{\"type\":\"file\",\"file\":\"" + quiet +
                                   "\",\"keys\":0,\"status\":\"ok\",\"error\":null,\"out\":\"" + dir +
                                   "/quiet.wav\",\"spans\":0,\"suspects\":0,\"keys_left\":0}");
    EXPECT_EQ(lines[keys + 2].rfind("{\"type\":\"file\",\"file\":\"" + bad +
                                        "\",\"keys\":0,\"status\":\"error\",\"error\":\"not a sound file",
                                    0),
              0U)
        << lines[keys + 2];

    const auto text = Redact({keyed, quiet, "--out-dir", folder.File("text")});
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> plain = Lines(text.out);
    ASSERT_EQ(plain.size(), keys + 2) << text.out;
    EXPECT_EQ(plain[keys], keyed + ": " + k + " spans masked, 0 suspect spans, written to " + folder.File("text") +
                               "/keyed.wav");
    EXPECT_EQ(plain[keys + 1], quiet + ": 0 spans masked, 0 suspect spans, written to " + folder.File("text") +
                                   "/quiet.wav");
    const auto failed = Redact({bad, folder.File("b.wav"), "--check"});
    EXPECT_EQ(failed.out, bad + ": failed, nothing written\n");
}

struct TagCase {
    const char* name;
    const char* extension;
    int format;
};

void PrintTo(const TagCase& c, std::ostream* os) {
    *os << c.name;
}

class KeepsTags : public ::testing::TestWithParam<TagCase> {};

// The tags libsndfile reads come out as they went in, in the container's own form.
TEST_P(KeepsTags, ArtistCommentTitleAndDate) {
    const TagCase& c = GetParam();
    TempFolder folder;
    const std::string in = folder.File(std::string("call.") + c.extension);
    const std::string out = folder.File(std::string("masked.") + c.extension);
    const std::vector<std::pair<int, std::string>> tags{{SF_STR_ARTIST, "Agent 7"},
                                                        {SF_STR_COMMENT, "callid=4711-0815"},
                                                        {SF_STR_TITLE, "Support line"},
                                                        {SF_STR_DATE, "2026-12-18"}};
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = c.format;
        SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        for (const auto& [type, text] : tags) {
            ASSERT_EQ(sf_set_string(f, type, text.c_str()), 0) << type;
        }
        const auto frames = static_cast<sf_count_t>(MonoCall().frames.size());
        EXPECT_EQ(sf_writef_short(f, MonoCall().frames.data(), frames), frames);
        ASSERT_EQ(sf_close(f), 0);
    }
    const auto r = Redact({in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto tagsOf = [&](const std::string& path) {
        std::vector<std::string> found;
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        for (const auto& [type, text] : tags) {
            const char* got = f != nullptr ? sf_get_string(f, type) : nullptr;
            found.push_back(got == nullptr ? std::string("(none)") : std::string(got));
        }
        sf_close(f);
        return found;
    };
    // As the container holds them (an ID3 year is the year alone).
    const std::vector<std::string> given = tagsOf(in);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(given[i].substr(0, 4), tags[i].second.substr(0, 4)) << "the test file lacks tag " << tags[i].first;
    }
    EXPECT_EQ(tagsOf(out), given);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KeepsTags,
    ::testing::Values(TagCase{"flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                      TagCase{"ogg_vorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                      TagCase{"opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                      TagCase{"mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                      TagCase{"wav_pcm", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      TagCase{"wav_float", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}),
    [](const auto& info) { return std::string(info.param.name); });

// An MP3 keeps its bit rate, so its size, and its length within one frame (576 samples at
// 8000 Hz).
TEST(RedactMp3, KeepsBitRateAndLength) {
    TempFolder folder;
    const std::string in = folder.File("call.mp3");
    const std::string out = folder.File("masked.mp3");
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        double level = 32.0 / 56.0; // 64 - level * 56 = 32 kb/s at 8000 Hz (MPEG 2.5)
        int mode = SF_BITRATE_MODE_CONSTANT;
        ASSERT_EQ(sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level), SF_TRUE);
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        for (int i = 0; i < 3; ++i) { // about 25 s
            const auto frames = static_cast<sf_count_t>(MonoCall().frames.size());
            EXPECT_EQ(sf_writef_short(f, MonoCall().frames.data(), frames), frames);
        }
        ASSERT_EQ(sf_close(f), 0);
    }
    const auto r = Redact({in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto inSize = static_cast<double>(std::filesystem::file_size(in));
    const auto outSize = static_cast<double>(std::filesystem::file_size(out));
    EXPECT_NEAR(outSize / inSize, 1.0, 0.03) << "another bit rate: " << inSize << " bytes in, " << outSize << " out";
    const Sound a = ReadSound(in);
    const Sound b = ReadSound(out);
    EXPECT_LE(std::abs(static_cast<long>(a.info.frames) - static_cast<long>(b.info.frames)), 576)
        << a.info.frames << " frames in, " << b.info.frames << " out";
    EXPECT_EQ(QuavixKeys(out), 0);
}

} // namespace
