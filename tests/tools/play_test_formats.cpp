// quavix-play and the formats: it writes what the output name asks for, and plays any file that
// libsndfile reads (converted to PCM first) as it plays a PCM wave file.
#include "tests/support/Process.h"
#include "tests/support/TempPath.h"
#include "tests/support/ToolProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using quavix::test::RunProcess;
using quavix::test::ToolProgram;

struct WriteCase {
    const char* file;
    const char* encoding; // empty: the container's own
    const char* magic;    // the first bytes a reader recognises the format by
};

class PlayFormats : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PlayFormats, WritesByNameAndPlaysWhatItWrote) {
    const WriteCase& c = GetParam();
    const std::string path = quavix::test::TempPath(std::string("play-format-") + c.file);
    std::vector<std::string> args = {ToolProgram("quavix-play"), "--keys", "1A", "--rate", "16000", "--write", path};
    if (*c.encoding != 0) {
        args.insert(args.end(), {"--encoding", c.encoding});
    }
    const auto written = RunProcess(args);
    ASSERT_EQ(written.status, 0) << written.err;
    std::string head(4, '\0');
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(head.data(), 1, 4, f), 4U);
    std::fclose(f);
    EXPECT_EQ(head, c.magic);

    const auto played =
        RunProcess({ToolProgram("quavix-play"), path, "--seconds", "0.3"}, {}, {"QUAVIX_AUDIO=simulated"});
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "");
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayFormats,
                         ::testing::Values(WriteCase{"a.wav", "", "RIFF"}, WriteCase{"b.wav", "float", "RIFF"},
                                           WriteCase{"c.wav", "alaw", "RIFF"}, WriteCase{"d.au", "mulaw", ".snd"},
                                           WriteCase{"e.flac", "", "fLaC"}, WriteCase{"f.ogg", "", "OggS"},
                                           WriteCase{"g.aiff", "", "FORM"}, WriteCase{"h", "", "RIFF"}),
                         [](const auto& info) { return std::string(1, info.param.file[0]); });

} // namespace
