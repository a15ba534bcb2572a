// Files of every format the writer makes, read back through the one reader interface; the
// conversions of wide and float samples to 16 bits; the inputs that are not sound files.
#include "soundfile/SoundFileOpen.h"
#include "soundfile/SoundFileWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace {

// A scratch directory that lives as long as the object. Its name joins the process id and the
// running test's name, so tests running side by side do not share files. It must be made inside a
// test body, because current_test_info() is null while no test runs.
class Folder {
public:
    Folder() {
        m_Path = std::filesystem::temp_directory_path() /
                 ("quavix-soundfile-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A parameterized test's name holds a slash, as in AsWritten/pcm_wav, so the path can be
        // two levels deep and create_directories has to make both.
        std::filesystem::create_directories(m_Path);
    }
    ~Folder() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    std::string File(const std::string& name) const { return (m_Path / name).string(); }

private:
    std::filesystem::path m_Path;
};

// A 1 kHz tone at half scale, stereo with the right channel inverted.
std::vector<std::int16_t> Tone(std::uint32_t rate, std::size_t frames) {
    // Interleaved, so the vector holds two samples per frame. At 8000 Hz a cycle takes 8 frames:
    // frame 0 is 0, frame 1 is 11314 on the left and -11314 on the right.
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = 16000.0 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate);
        samples[2 * i] = static_cast<std::int16_t>(std::lround(v));
        samples[2 * i + 1] = static_cast<std::int16_t>(-std::lround(v));
    }
    return samples;
}

// Collects blocks until Read returns 0. That ends the loop after a failure as well as at the end
// of the file, so a test that cares looks at Error() afterwards.
std::vector<std::int16_t> ReadAll(ISoundSource& source) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(1000 * static_cast<std::size_t>(source.Channels()));
    while (const std::size_t got = source.Read(block.data(), 1000)) {
        // Read counts frames, the vectors count samples, hence the factor. A short last block adds
        // only what was really read.
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * source.Channels()));
    }
    return all;
}

struct FormatCase {
    // Also the file name: its extension is what picks the container when encoding is empty.
    const char* name;
    const char* encoding; // empty: the container's own
    std::uint32_t rate;
    // In 16-bit steps, 0 meaning bit-exact. The widest G.711 step is 1024, half of which is 512,
    // just under the 520 the mu-law and A-law cases allow.
    double tolerance; // largest sample error allowed; lossy codecs are judged by their energy
    bool lossy;
};

class ReadsEveryFormat : public ::testing::TestWithParam<FormatCase> {};

// Whether this libsndfile has the container of format: FLAC, Ogg and MP3 need codec libraries
// that a build may leave out (the Windows cross build does).
bool LibsndfileHas(int format) {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field goes both ways: libsndfile takes the index of the container from it and puts
        // that container's format code back in its place.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        // The mask drops the subtype and byte order bits, leaving the container alone to compare.
        if (info.format == (format & SF_FORMAT_TYPEMASK)) {
            return true;
        }
    }
    return false;
}

// Round trip through the project's writer and reader: half a second of tone is written, reopened
// and compared, by sample error for the exact formats and by level for the lossy ones.
TEST_P(ReadsEveryFormat, AsWritten) {
    const FormatCase& c = GetParam();
    Folder folder;
    const std::string path = folder.File(c.name);
    const auto written = Tone(c.rate, c.rate / 2);
    std::string error;
    // An empty name becomes nullopt, which leaves the choice of encoding to SoundFileFormatFor.
    const auto encoding = *c.encoding != 0 ? SoundEncodingByName(c.encoding) : std::nullopt;
    const int format = SoundFileFormatFor(path, encoding, c.rate, 2, error);
    ASSERT_NE(format, 0) << error;
    // Has to come before the write, which needs the codec too; a build without it then skips
    // instead of failing.
    if (!LibsndfileHas(format)) {
        GTEST_SKIP() << "this libsndfile is built without the codec of " << c.name;
    }
    ASSERT_EQ(WriteSoundFile(path, format, c.rate, 2, written), "");

    auto source = OpenSoundFile(path, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->Rate(), c.rate);
    EXPECT_EQ(source->Channels(), 2);
    const auto read = ReadAll(*source);
    EXPECT_EQ(source->Error(), "");
    if (c.lossy) { // codecs add delay and padding: the level of the tone must survive
        ASSERT_GE(read.size(), written.size() * 9 / 10);
        double energy = 0;
        // Takes the middle half only, so that silence or ringing a codec adds at either end does
        // not pull the level down. Both channels can be summed together, since the inverted one
        // carries the same energy.
        for (std::size_t i = read.size() / 4; i < read.size() * 3 / 4; ++i) {
            energy += static_cast<double>(read[i]) * read[i];
        }
        // Half the samples were summed, so half the count divides.
        const double rms = std::sqrt(energy / static_cast<double>(read.size() / 2));
        // The RMS of a sine with peak 16000 is about 11314; 3 dB either way accepts roughly 8010
        // to 15980.
        EXPECT_NEAR(20 * std::log10(rms / (16000 / std::sqrt(2.0))), 0.0, 3.0);
        return;
    }
    ASSERT_EQ(read.size(), written.size());
    double worst = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(read[i]) - written[i]));
    }
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadsEveryFormat,
    ::testing::Values(FormatCase{"pcm.wav", "", 8000, 0, false}, FormatCase{"mulaw.wav", "mulaw", 8000, 520, false},
                      FormatCase{"alaw.wav", "alaw", 8000, 520, false}, FormatCase{"float.wav", "float", 44100, 1, false},
                      FormatCase{"pcm.au", "", 16000, 0, false}, FormatCase{"mulaw.au", "mulaw", 8000, 520, false},
                      FormatCase{"pcm.aiff", "", 22050, 0, false}, FormatCase{"pcm.caf", "", 48000, 0, false},
                      FormatCase{"pcm.w64", "", 8000, 0, false}, FormatCase{"pcm.rf64", "", 8000, 0, false},
                      FormatCase{"lossless.flac", "", 32000, 0, false}, FormatCase{"vorbis.ogg", "", 44100, 0, true},
                      FormatCase{"speech.opus", "", 48000, 0, true}, FormatCase{"layer3.mp3", "", 44100, 0, true}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so pcm.wav
        // becomes pcm_wav.
        std::string name = info.param.name;
        for (char& ch : name) {
            // Without the cast a negative char would be undefined behaviour in isalnum.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Samples libsndfile holds wider than 16 bits, written directly, one frame each.
template <typename T>
std::vector<std::int16_t> ReadBack(const Folder& folder, int format, const std::vector<T>& values) {
    // Goes to libsndfile directly because the project's writer takes 16-bit samples, which could
    // not carry the bits whose rounding is tested.
    const std::string path = folder.File("wide.wav");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    // The element type picks the call: int samples are left-justified, while double samples reach
    // a double file unscaled, so 3.0 is stored as 3.0.
    if constexpr (std::is_same_v<T, int>) {
        sf_write_int(f, values.data(), static_cast<sf_count_t>(values.size()));
    } else {
        sf_write_double(f, values.data(), static_cast<sf_count_t>(values.size()));
    }
    sf_close(f);
    std::string error;
    auto source = OpenSoundFile(path, error);
    EXPECT_NE(source, nullptr) << error;
    // A failed open gives an empty vector, so the caller's comparison fails instead of a null
    // source being read.
    return source != nullptr ? ReadAll(*source) : std::vector<std::int16_t>{};
}

TEST(ConvertsTo16Bits, WideIntegersRoundToNearestAndClip) {
    Folder folder;
    // 24-bit values as libsndfile takes them, left-justified in 32 bits.
    const std::vector<int> values = {0x12347F00, 0x12348000, -0x12348100, 0x7FFFFF00, -0x7FFFFF00 - 0x100};
    const auto read = ReadBack(folder, SF_FORMAT_WAV | SF_FORMAT_PCM_24, values);
    // The low 16 bits decide: 0x7F00 is under half and drops, 0x8000 is exactly half and goes up
    // to 0x1235, and -0x12348100 is past half and goes to -0x1235. 0x7FFFFF00 would round to
    // 32768, so it clips to 32767; the last value is the int minimum and lands on -32768 exactly.
    EXPECT_EQ(read, (std::vector<std::int16_t>{0x1234, 0x1235, -0x1235, 32767, -32768}));
}

TEST(ConvertsTo16Bits, FloatsScaleBy32767RoundAndClip) {
    Folder folder;
    const std::vector<double> values = {0.5, -0.5, 1.0, -1.0, 3.0, -3.0, 0.25 / 32767};
    const auto read = ReadBack(folder, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, values);
    // 0.5 * 32767 is 16383.5, which becomes 16384, with the negative mirrored. Full scale is
    // symmetric, so -1.0 gives -32767; -32768 appears only by clipping, as for -3.0. The last
    // value scales to 0.25 and rounds to 0.
    EXPECT_EQ(read, (std::vector<std::int16_t>{16384, -16384, 32767, -32767, 32767, -32768, 0}));
}

TEST(ConvertsTo16Bits, PlainWaveKeepsTheProjectsOwnReader) {
    Folder folder;
    const std::string path = folder.File("plain.wav");
    ASSERT_EQ(WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, {-32768, 0, 256, 32767}), "");
    std::string error;
    auto source = OpenSoundFile(path, error);
    ASSERT_NE(source, nullptr);
    // The description tells which reader took the file.
    EXPECT_EQ(source->Describe(), "WAV, 8-bit PCM");
    // One byte keeps the upper 8 bits: 256 is a single step and survives, while 32767 is stored as
    // 255 and comes back as (255 - 128) * 256 = 32512.
    EXPECT_EQ(ReadAll(*source), (std::vector<std::int16_t>{-32768, 0, 256, 32512}));
}

struct BadCase {
    const char* name;
    std::string bytes; // written to the file; "<dir>" makes a folder instead
    // Matched as a substring of the error; "ormat" fits both "Format" and "format".
    const char* reason;
};

// Lowest byte first, so 0xFFFE in 2 bytes gives FE FF. Bits above the requested width are dropped,
// and the width may be 4 at most, as a larger shift is undefined.
std::string LeBytes(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(v >> (8 * i));
    }
    return out;
}

// A WAV whose header claims channels of this tag and width (extensible: WAVE_FORMAT_EXTENSIBLE
// around the tag), with a few bytes of samples: a few bytes that claim a count no reader may
// size anything by.
std::string WideWav(std::uint16_t tag, std::uint32_t channels, std::uint16_t bits, bool extensible = false) {
    // Bytes per frame: 1025 channels of 16 bits make 2050, so the 4096 data bytes hold less than
    // two frames.
    const std::uint32_t align = channels * bits / 8;
    std::string fmt = LeBytes(extensible ? 0xFFFE : tag, 2) + LeBytes(channels, 2) + LeBytes(8000, 4) +
                      LeBytes(8000 * align, 4) + LeBytes(align, 2) + LeBytes(bits, 2);
    if (extensible) {
        // The 22 counts what follows it: 2 bytes of valid bits, 4 of channel mask and a 16-byte
        // subformat that starts with the tag. The explicit length 14 is needed because the literal
        // begins with a zero byte, where a plain conversion would stop.
        fmt += LeBytes(22, 2) + LeBytes(bits, 2) + LeBytes(0, 4) + LeBytes(tag, 2) +
               std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    } else if (tag != 1) {
        fmt += LeBytes(0, 2);
    }
    // 0x80 is the zero level of unsigned 8-bit samples, which the channel limit test relies on.
    const std::string data(4096, '\x80');
    const std::string chunks = "WAVEfmt " + LeBytes(static_cast<std::uint32_t>(fmt.size()), 4) + fmt + "data" +
                               LeBytes(static_cast<std::uint32_t>(data.size()), 4) + data;
    return "RIFF" + LeBytes(static_cast<std::uint32_t>(chunks.size()), 4) + chunks;
}

class RefusesWhatIsNoSound : public ::testing::TestWithParam<BadCase> {};

TEST_P(RefusesWhatIsNoSound, WithAReason) {
    Folder folder;
    const std::string path = folder.File(GetParam().name);
    if (GetParam().bytes == "<dir>") {
        std::filesystem::create_directory(path);
    } else if (GetParam().bytes != "<none>") {
        std::ofstream(path, std::ios::binary) << GetParam().bytes;
    }
    std::string error;
    // Refusal means both a null source and an error text that names the cause.
    EXPECT_EQ(OpenSoundFile(path, error), nullptr);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// 1025 is the first count over the limit, the partner of the 1024 that ChannelLimit accepts. Cases
// are named by index because the file names contain dots.
INSTANTIATE_TEST_SUITE_P(Inputs, RefusesWhatIsNoSound,
                         ::testing::Values(BadCase{"missing.wav", "<none>", "No such file"},
                                           BadCase{"folder.wav", "<dir>", "directory"},
                                           BadCase{"empty.wav", "", "ormat"},
                                           BadCase{"text.wav", "hello, this is no sound at all\n", "ormat"},
                                           // Our own reader's PCM, and formats it leaves to libsndfile.
                                           BadCase{"pcm8.wav", WideWav(1, 65535, 8),
                                                   "65535 channels: more than 1024, the most this build reads"},
                                           BadCase{"pcm16.wav", WideWav(1, 1025, 16), "1025 channels: more than 1024"},
                                           BadCase{"float.wav", WideWav(3, 2000, 32), "2000 channels: more than 1024"},
                                           BadCase{"extensible.wav", WideWav(1, 4096, 16, true),
                                                   "4096 channels: more than 1024"}),
                         [](const auto& info) { return std::to_string(info.index); });

// The limit itself is a count the readers take.
TEST(ChannelLimit, TheMostChannelsAreRead) {
    Folder folder;
    const std::string path = folder.File("1024.wav");
    std::ofstream(path, std::ios::binary) << WideWav(1, 1024, 8);
    std::string error;
    auto source = OpenSoundFile(path, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->Channels(), 1024);
    // A frame is 1024 bytes here, so the 4096 bytes are four whole frames, each sample 0x80 and
    // therefore read as 0.
    EXPECT_EQ(ReadAll(*source), std::vector<std::int16_t>(4096, 0));
}

TEST(TruncatedFlac, SaysSoAfterWhatItCouldRead) {
    Folder folder;
    const std::string path = folder.File("cut.flac");
    std::string error;
    const int format = SoundFileFormatFor(path, std::nullopt, 8000, 2, error);
    if (!LibsndfileHas(format)) {
        GTEST_SKIP() << "this libsndfile is built without FLAC";
    }
    ASSERT_EQ(WriteSoundFile(path, format, 8000, 2, Tone(8000, 40000)), "");
    // The front of the file stays intact, so opening still works and the loss shows only while
    // reading.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    auto source = OpenSoundFile(path, error);
    ASSERT_NE(source, nullptr) << error;
    const auto read = ReadAll(*source);
    EXPECT_LT(read.size(), 80000U);
    // Meaningful only after ReadAll, since the error arises on reaching the cut. 40000 stereo
    // frames would have given 80000 samples.
    EXPECT_NE(source->Error(), "");
}

} // namespace
