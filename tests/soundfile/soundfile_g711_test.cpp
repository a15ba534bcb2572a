// G.711 WAV files through the project's own reader: sample for sample what libsndfile reads
// from the same file, whoever wrote it and whatever chunks stand around the data; a file cut
// short, or one whose data size is unknown, still reads as far as libsndfile reads it, through
// the own reader too: the sample bytes where the WAV chunk rules put them, the bytes the masker
// overwrites.
#include "soundfile/SndFileSource.h"
#include "soundfile/SoundFileOpen.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

constexpr std::uint16_t kAlaw = 6;
constexpr std::uint16_t kMulaw = 7;

std::string Le16(std::uint16_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string Le32(std::uint32_t v) {
    return Le16(static_cast<std::uint16_t>(v)) + Le16(static_cast<std::uint16_t>(v >> 16));
}

std::string Chunk(const std::string& id, const std::string& body) {
    return id + Le32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// Every code, three times over and one more, in frames of the channel count.
std::string AllCodes(int channels) {
    std::string codes;
    for (int i = 0; i < 3 * 256 + 1; ++i) {
        codes += static_cast<char>(i * 7 + i / 256);
    }
    codes.resize(codes.size() / static_cast<std::size_t>(channels) * static_cast<std::size_t>(channels));
    return codes;
}

// The shapes of a hand-made file around its data.
enum class Shape {
    Plain,       // 18-byte "fmt ", "data"
    Chunks,      // 16-byte "fmt ", "fact" and "LIST" before "data", a chunk after it
    Cut,         // the file ends half-way through its "data"
    UnknownSize, // RIFF and "data" sizes 0xFFFFFFFF, as a pipe's writer leaves them
};

std::string Handmade(std::uint16_t tag, int channels, Shape shape) {
    const std::string codes = AllCodes(channels);
    const auto ch = static_cast<std::uint16_t>(channels);
    std::string fmt = Le16(tag) + Le16(ch) + Le32(8000) + Le32(8000u * ch) + Le16(ch) + Le16(8);
    std::string body = "WAVE";
    if (shape == Shape::Chunks) {
        body += Chunk("fmt ", fmt) + Chunk("fact", Le32(static_cast<std::uint32_t>(codes.size() / ch))) +
                Chunk("LIST", "INFOISFT" + Le32(5) + std::string("made\0", 5));
    } else {
        body += Chunk("fmt ", fmt + Le16(0));
    }
    const std::uint32_t dataSize = shape == Shape::UnknownSize ? 0xFFFFFFFF : static_cast<std::uint32_t>(codes.size());
    body += "data" + Le32(dataSize) + codes;
    if (codes.size() % 2 != 0 && shape != Shape::UnknownSize) { // a streamed file has no end to pad
        body += '\0';
    }
    if (shape == Shape::Chunks) {
        body += Chunk("LIST", "INFOICMT" + Le32(3) + std::string("od\0", 3));
    }
    std::string file = "RIFF" + Le32(shape == Shape::UnknownSize ? 0xFFFFFFFF : static_cast<std::uint32_t>(body.size())) + body;
    if (shape == Shape::Cut) {
        file.resize(file.size() - codes.size() / 2);
    }
    return file;
}

// A sweep over the whole 16-bit range, so that the encoder uses every code.
std::vector<std::int16_t> Sweep(int channels) {
    std::vector<std::int16_t> samples;
    for (int v = -32768; v < 32768; v += 61) {
        for (int c = 0; c < channels; ++c) {
            samples.push_back(static_cast<std::int16_t>(c == 0 ? v : -v - 1));
        }
    }
    return samples;
}

void WriteThroughLibsndfile(const std::string& path, int subformat, int channels) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const auto samples = Sweep(channels);
    EXPECT_EQ(sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size()) / channels),
              static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(f);
}

std::vector<std::int16_t> ReadAll(ISoundSource& source, std::size_t block) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buffer(block * static_cast<std::size_t>(source.Channels()));
    while (const std::size_t got = source.Read(buffer.data(), block)) {
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got * source.Channels()));
    }
    return all;
}

enum class Maker { Hand, Libsndfile, Sox };

struct G711Case {
    const char* name;
    Maker maker;
    std::uint16_t tag;
    int channels;
    Shape shape; // of a hand-made file
    bool own;    // read by the project's own reader, not libsndfile
};

void PrintTo(const G711Case& c, std::ostream* os) {
    *os << c.name;
}

class G711Wave : public ::testing::TestWithParam<G711Case> {
protected:
    void SetUp() override {
        m_Folder = std::filesystem::temp_directory_path() /
                   ("quavix-g711-test-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }
    // Writes the case's file and gives its path.
    std::string Make() {
        const G711Case& c = GetParam();
        const std::string path = (m_Folder / "g711.wav").string();
        const int subformat = c.tag == kMulaw ? SF_FORMAT_ULAW : SF_FORMAT_ALAW;
        if (c.maker == Maker::Hand) {
            std::ofstream(path, std::ios::binary) << Handmade(c.tag, c.channels, c.shape);
        } else if (c.maker == Maker::Libsndfile) {
            WriteThroughLibsndfile(path, subformat, c.channels);
        } else {
            const std::string pcm = (m_Folder / "pcm.wav").string();
            WriteThroughLibsndfile(pcm, SF_FORMAT_PCM_16, c.channels);
            const std::string command =
                "sox -D '" + pcm + "' -e " + (c.tag == kMulaw ? "mu-law" : "a-law") + " '" + path + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        return path;
    }

private:
    std::filesystem::path m_Folder;
};

TEST_P(G711Wave, ReadsWhatLibsndfileReads) {
    const G711Case& c = GetParam();
#ifdef _WIN32
    if (c.maker == Maker::Sox) {
        GTEST_SKIP() << "the file is written by sox, which is not there on Windows";
    }
#endif
    const std::string path = Make();
    std::string error;
    auto ours = OpenSoundFile(path, error);
    ASSERT_NE(ours, nullptr) << error;
    auto theirs = CSndFileSource::Open(path, -1, false, error);
    ASSERT_NE(theirs, nullptr) << error;

    const std::string own = c.tag == kMulaw ? "WAV, mu-law" : "WAV, A-law";
    EXPECT_EQ(ours->Describe() == own, c.own) << ours->Describe();
    EXPECT_EQ(ours->Rate(), 8000U);
    EXPECT_EQ(ours->Channels(), c.channels);
    EXPECT_EQ(ours->FrameTotal(), theirs->FrameTotal());
    // An odd block size, so that reads end in the middle of the reader's own buffers.
    const auto read = ReadAll(*ours, 333);
    const auto expected = ReadAll(*theirs, 1000);
    EXPECT_EQ(ours->Error(), theirs->Error());
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i], expected[i]) << "sample " << i;
    }
    if (c.maker == Maker::Hand && c.shape != Shape::Cut) { // every code
        EXPECT_EQ(read.size(), AllCodes(c.channels).size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, G711Wave,
    ::testing::Values(G711Case{"mulaw_mono", Maker::Hand, kMulaw, 1, Shape::Plain, true},
                      G711Case{"alaw_mono", Maker::Hand, kAlaw, 1, Shape::Plain, true},
                      G711Case{"mulaw_mono_chunks_odd_data", Maker::Hand, kMulaw, 1, Shape::Chunks, true},
                      G711Case{"mulaw_stereo_chunks", Maker::Hand, kMulaw, 2, Shape::Chunks, true},
                      G711Case{"alaw_three_channels", Maker::Hand, kAlaw, 3, Shape::Chunks, true},
                      G711Case{"mulaw_libsndfile_stereo", Maker::Libsndfile, kMulaw, 2, Shape::Plain, true},
                      G711Case{"alaw_libsndfile_mono", Maker::Libsndfile, kAlaw, 1, Shape::Plain, true},
                      G711Case{"mulaw_sox_mono", Maker::Sox, kMulaw, 1, Shape::Plain, true},
                      G711Case{"alaw_sox_stereo", Maker::Sox, kAlaw, 2, Shape::Plain, true},
                      G711Case{"mulaw_cut", Maker::Hand, kMulaw, 1, Shape::Cut, true},
                      G711Case{"alaw_cut_stereo", Maker::Hand, kAlaw, 2, Shape::Cut, true},
                      G711Case{"mulaw_unknown_size", Maker::Hand, kMulaw, 1, Shape::UnknownSize, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
