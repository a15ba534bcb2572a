// WAV files whose "data" size is wrong, in every encoding: 0 (what a program writing to a pipe
// leaves, saved to a file), 0 with the RIFF size 0 too (a recorder stopped before it fixed its
// header), unknown (0xFFFFFFFF), larger than the file, or a file cut short.
// Everything that is in the file is read, nothing fails, and the problem is said once.
#include "soundfile/SoundFileOpen.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

// How the test alters an intact file. All but Cut keep every sample byte and touch only size
// fields; Cut keeps the sizes and drops bytes.
enum class Shape { Right, Zero, RiffZero, Unknown, TooLarge, Cut };

struct SizeCase {
    const char* name;
    int subformat;
    int channels;
    Shape shape;
    const char* said; // in the warning; empty: no warning
};

// GoogleTest finds this by argument lookup and prints the name in failures instead of the raw
// bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

// A sweep over the whole 16-bit range, distinct in each channel, 1.2 s at 8000 Hz.
std::vector<std::int16_t> Sweep(int channels) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 9600; ++i) {
        // Rises by 7 from -32768 and wraps once: i = 9362 gives 32766, i = 9363 gives -32763.
        const int v = (i * 7) % 65536 - 32768;
        for (int c = 0; c < channels; ++c) {
            // -v - 1 maps the range onto itself; plain -v would turn -32768 into 32768, which 16
            // bits cannot hold.
            samples.push_back(static_cast<std::int16_t>(c == 0 ? v : -v - 1));
        }
    }
    return samples;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::int16_t> ReadAll(ISoundSource& source) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(1000 * static_cast<std::size_t>(source.Channels()));
    while (const std::size_t got = source.Read(block.data(), 1000)) {
        // got is in frames, so it is multiplied up to samples.
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * source.Channels()));
    }
    return all;
}

// Gives each case its own directory, named by process id and case, which holds the intact file and
// the altered one side by side.
class OddDataSize : public ::testing::TestWithParam<SizeCase> {
protected:
    void SetUp() override {
        m_Folder = std::filesystem::temp_directory_path() /
                   ("quavix-size-test-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }
    std::string Path(const char* name) const { return (m_Folder / name).string(); }

private:
    std::filesystem::path m_Folder;
};

TEST_P(OddDataSize, ReadsAllThereIsAndSaysWhatIsWrong) {
    const SizeCase& c = GetParam();
    const std::string right = Path("right.wav");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = c.channels;
    info.format = SF_FORMAT_WAV | c.subformat;
    SNDFILE* f = sf_open(right.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const auto sweep = Sweep(c.channels);
    sf_writef_short(f, sweep.data(), static_cast<sf_count_t>(sweep.size() / static_cast<std::size_t>(c.channels)));
    // Closing completes the header and flushes the samples, so it has to precede any reading of
    // the file.
    sf_close(f);

    // What the intact file reads as.
    std::string error;
    // A value no open would leave behind, so the check for an empty warning proves that
    // OpenSoundFile clears it.
    std::string warning = "not set";
    auto intact = OpenSoundFile(right, error, &warning);
    ASSERT_NE(intact, nullptr) << error;
    EXPECT_EQ(warning, "");
    const auto expected = ReadAll(*intact);
    ASSERT_EQ(expected.size(), sweep.size());

    std::string bytes = ReadBytes(right);
    ASSERT_NE(bytes.find("data"), std::string::npos);
    // The size field follows the four letters of the chunk id, and the samples start 4 bytes after
    // sizeAt. The first "data" in the file is taken to be the chunk.
    const std::size_t sizeAt = bytes.find("data") + 4;
    // Right and Cut get the true size, everything after the field, which counts on the samples
    // being the last thing in the file. TooLarge claims three times the whole file.
    const std::uint32_t dataSize = c.shape == Shape::Zero || c.shape == Shape::RiffZero ? 0
                                   : c.shape == Shape::Unknown ? 0xFFFFFFFF
                                   : c.shape == Shape::TooLarge
                                       ? static_cast<std::uint32_t>(bytes.size() * 3)
                                       : static_cast<std::uint32_t>(bytes.size() - sizeAt - 4);
    std::memcpy(bytes.data() + sizeAt, &dataSize, 4);
    if (c.shape == Shape::RiffZero) {
        // The RIFF size sits at offset 4, straight after the "RIFF" id.
        std::memset(bytes.data() + 4, 0, 4);
    }
    std::size_t frames = sweep.size() / static_cast<std::size_t>(c.channels);
    if (c.shape == Shape::Cut) {
        // Cut in the middle of a frame, well before the end.
        const std::size_t frameBytes = (bytes.size() - sizeAt - 4) / frames;
        const std::size_t keep = frames / 3;
        // For 24-bit stereo a frame is 6 bytes, so 3200 frames and 3 bytes more remain, and the
        // partial frame must not be returned. With one-byte frames the half is 0 and the cut falls
        // between frames.
        bytes.resize(sizeAt + 4 + keep * frameBytes + frameBytes / 2);
        frames = keep;
    }
    const std::string odd = Path("odd.wav");
    std::ofstream(odd, std::ios::binary) << bytes;

    auto source = OpenSoundFile(odd, error, &warning);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->Channels(), c.channels);
    const auto read = ReadAll(*source);
    EXPECT_EQ(source->Error(), "");
    // Stops the test on a wrong length, which also keeps the comparison below within expected.
    ASSERT_EQ(read.size(), frames * static_cast<std::size_t>(c.channels));
    EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin())) << "the samples differ";
    if (*c.said == '\0') {
        EXPECT_EQ(warning, "");
    } else {
        EXPECT_NE(warning.find(c.said), std::string::npos) << warning;
    }
}

// Crosses six encodings with six kinds of damage in mono, and three of the kinds in stereo too: 9
// cases per encoding, 54 in all.
std::vector<SizeCase> Cases() {
    struct Encoding {
        const char* name;
        int subformat;
    };
    const Encoding encodings[] = {{"pcm8", SF_FORMAT_PCM_U8}, {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},
                                  {"float", SF_FORMAT_FLOAT}, {"mulaw", SF_FORMAT_ULAW},   {"alaw", SF_FORMAT_ALAW}};
    struct Kind {
        const char* name;
        Shape shape;
        const char* said;
    };
    const Kind kinds[] = {{"right", Shape::Right, ""},
                          {"zero", Shape::Zero, "data size is 0"},
                          {"riff_and_data_zero", Shape::RiffZero, "RIFF and data sizes are 0"},
                          {"unknown", Shape::Unknown, "unknown (0xFFFFFFFF)"},
                          {"too_large", Shape::TooLarge, "but the file holds"},
                          {"cut", Shape::Cut, "but the file holds"}};
    static std::vector<std::string> names; // the cases keep pointers into it
    // Growing the vector would move the strings and leave the pointers in earlier cases dangling.
    // Room for 6 * 6 * 2 = 72 names covers the 54 made by one call. Being static, the strings also
    // outlive the function, as the tests run later.
    names.reserve(std::size(encodings) * std::size(kinds) * 2);
    std::vector<SizeCase> cases;
    for (const Encoding& e : encodings) {
        for (const Kind& k : kinds) {
            for (const int channels : {1, 2}) {
                if (channels == 2 && k.shape != Shape::Cut && k.shape != Shape::Zero && k.shape != Shape::RiffZero) {
                    continue; // stereo where a frame can be cut, and once more for the common case
                }
                // Gives names such as pcm24_cut_stereo, unique and free of characters GoogleTest
                // rejects, since they also name the test and its folder.
                names.push_back(std::string(e.name) + "_" + k.name + (channels == 2 ? "_stereo" : ""));
                // k.said can be passed on as it is: it points to a string literal, which outlives
                // the local array.
                cases.push_back({names.back().c_str(), e.subformat, channels, k.shape, k.said});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, OddDataSize, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
