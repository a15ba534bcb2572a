// Streams: headed input from a pipe (a streamed WAV whose sizes are 0 or unknown, an AU), and
// headerless samples in every raw format, G.711 decoded as libsndfile decodes it.
#include "soundfile/SndFileSource.h"
#include "soundfile/SndFileStream.h"
#include "soundfile/SoundFileOpen.h"
#include "soundfile/StreamPump.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A mono 16-bit WAV header with the given sizes, then the samples.
std::string StreamedWav(std::uint32_t riffSize, std::uint32_t dataSize, const std::vector<std::int16_t>& s) {
    std::string fmt = std::string("\x01\x00\x01\x00", 4) + Le32(8000) + Le32(16000) + std::string("\x02\x00\x10\x00", 4);
    std::string bytes = "RIFF" + Le32(riffSize) + "WAVEfmt " + Le32(16) + fmt + "data" + Le32(dataSize);
    bytes.append(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    return bytes;
}

// A binary pipe: fds[0] reads what fds[1] writes.
void OpenPipe(int (&fds)[2]) {
#ifdef _WIN32
    EXPECT_EQ(_pipe(fds, 1 << 16, _O_BINARY), 0);
#else
    EXPECT_EQ(pipe(fds), 0);
#endif
}

// The bytes as a pipe's reading end, written by a thread of its own.
class Pipe {
public:
    explicit Pipe(std::string bytes) : m_Bytes(std::move(bytes)) {
        int fds[2];
        OpenPipe(fds);
        m_Read = fdopen(fds[0], "rb");
        m_Writer = std::thread([this, fd = fds[1]] {
            std::size_t done = 0;
            while (done < m_Bytes.size()) {
                const ssize_t n = write(fd, m_Bytes.data() + done, m_Bytes.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    ~Pipe() {
        m_Writer.join();
        std::fclose(m_Read);
    }
    std::FILE* File() const { return m_Read; }

private:
    std::string m_Bytes;
    std::FILE* m_Read = nullptr;
    std::thread m_Writer;
};

std::vector<std::int16_t> ReadAll(ISoundSource& source) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(333 * static_cast<std::size_t>(source.Channels()));
    while (const std::size_t got = source.Read(block.data(), 333)) {
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * source.Channels()));
    }
    return all;
}

std::vector<std::int16_t> Ramp(std::size_t n) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<std::int16_t>(static_cast<int>(i * 37 % 65536) - 32768);
    }
    return s;
}

class StreamedWavSizes : public ::testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {};

TEST_P(StreamedWavSizes, ReadToTheEndOfThePipe) {
    const auto samples = Ramp(5000);
    Pipe pipe(StreamedWav(GetParam().first, GetParam().second, samples));
    std::string error;
    auto source = OpenSoundStream(pipe.File(), error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->Rate(), 8000U);
    EXPECT_EQ(ReadAll(*source), samples);
    EXPECT_EQ(source->Error(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamedWavSizes,
                         ::testing::Values(std::pair{0U, 0U}, std::pair{0xFFFFFFFFU, 0xFFFFFFFFU},
                                           std::pair{36U + 10000U, 10000U}, std::pair{0U, 0xFFFFFFFFU}));

// libsndfile's virtual stream (the route Windows takes for standard input). libsndfile's WAV
// reader seeks past the samples to look for chunks after them, then back: the stream serves that
// from the bytes it keeps, finds a chunk after short samples, and reads long samples in order,
// never ahead of the reader.
constexpr std::uint32_t kTrueSize = 1; // stands for the size the bytes have

struct VirtualCase {
    const char* name;
    std::uint32_t riffSize;
    std::uint32_t dataSize;
    std::size_t samples; // 700000 samples are beyond the bytes the stream keeps
    bool chunkAfter;
};

class VirtualStream : public ::testing::TestWithParam<VirtualCase> {};

TEST_P(VirtualStream, ReadsEverySampleInOrder) {
    const VirtualCase& c = GetParam();
    const auto samples = Ramp(c.samples);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string wav = StreamedWav(0, c.dataSize == kTrueSize ? dataBytes : c.dataSize, samples);
    if (c.chunkAfter) {
        wav += "LIST" + Le32(4) + "INFO";
    }
    wav.replace(4, 4, Le32(c.riffSize == kTrueSize ? static_cast<std::uint32_t>(wav.size() - 8) : c.riffSize));
    Pipe pipe(wav);
    CSndFileStream stream(pipe.File());
    std::string error;
    auto source = CSndFileSource::OpenStream(stream, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->Rate(), 8000U);
    EXPECT_EQ(source->FrameTotal(), 0U) << "a stream has no length to check its end against";
    EXPECT_EQ(ReadAll(*source), samples);
    EXPECT_EQ(source->Error(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, VirtualStream,
    ::testing::Values(VirtualCase{"TrueSizesChunkAfter", kTrueSize, kTrueSize, 5000, true},
                      VirtualCase{"TrueSizesLong", kTrueSize, kTrueSize, 700000, true},
                      VirtualCase{"UnknownSizesLong", 0xFFFFFFFF, 0xFFFFFFFF, 700000, false},
                      VirtualCase{"ZeroSizes", 0, 0, 5000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualStream, SeeksBackOnlyWithinTheKeptBytes) {
    std::string bytes(CSndFileStream::kKeepLimit + 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    Pipe pipe(bytes);
    CSndFileStream stream(pipe.File());
    char got[16];
    EXPECT_EQ(stream.Seek(5, SEEK_SET), 5);
    ASSERT_EQ(stream.Read(got, 4), 4);
    EXPECT_EQ(std::string(got, 4), bytes.substr(5, 4));
    // Far ahead of the reader: the end, and nothing taken from the stream.
    EXPECT_EQ(stream.Seek(1 << 30, SEEK_SET), 1 << 30);
    EXPECT_EQ(stream.Read(got, 4), 0);
    EXPECT_EQ(stream.Seek(100, SEEK_SET), 100);
    ASSERT_EQ(stream.Read(got, 16), 16);
    EXPECT_EQ(std::string(got, 16), bytes.substr(100, 16));
    // Read past the kept bytes, then back into those that went by unkept.
    std::vector<char> all(bytes.size());
    EXPECT_EQ(stream.Seek(0, SEEK_SET), 0);
    EXPECT_EQ(stream.Read(all.data(), static_cast<sf_count_t>(all.size())), static_cast<sf_count_t>(all.size()));
    EXPECT_EQ(std::string(all.begin(), all.end()), bytes);
    EXPECT_EQ(stream.Seek(static_cast<sf_count_t>(CSndFileStream::kKeepLimit + 10), SEEK_SET),
              static_cast<sf_count_t>(CSndFileStream::kKeepLimit + 10));
    EXPECT_EQ(stream.Read(got, 4), 0);
    EXPECT_EQ(stream.Seek(-1, SEEK_SET), -1);
}

// A stream the reader gives up on early (an error, the output gone, a signal) while its pipe
// is open and idle: the source goes at once, without waiting for the pipe's next byte.
TEST(HeadedStream, AnEarlyEndDoesNotWaitForAnIdlePipe) {
    int fds[2];
    OpenPipe(fds);
    const std::string head = StreamedWav(0, 0, Ramp(4000));
    ASSERT_EQ(write(fds[1], head.data(), static_cast<unsigned>(head.size())), static_cast<ssize_t>(head.size()));
    std::FILE* in = fdopen(fds[0], "rb");
    std::string error;
    auto source = OpenSoundStream(in, error);
    ASSERT_NE(source, nullptr) << error;
    std::vector<std::int16_t> some(100);
    EXPECT_GT(source->Read(some.data(), some.size()), 0U);
    auto gone = std::async(std::launch::async, [&source] { source.reset(); });
    const bool prompt = gone.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    close(fds[1]); // lets a source that waits for the pipe go, so that a failure does not hang
    gone.wait();
    EXPECT_TRUE(prompt) << "the source waited for the idle pipe";
    std::fclose(in);
}

TEST(HeadedStream, NoSoundIsRefusedWithAReason) {
    Pipe pipe("this is text, not a header of any sound format at all.\n");
    std::string error;
    EXPECT_EQ(OpenSoundStream(pipe.File(), error), nullptr);
    EXPECT_NE(error, "");
}

TEST(HeadedStream, SizeMarkingLeavesOtherChunksAndNonWaveAlone) {
    std::string wav = StreamedWav(0, 0, {});
    wav.insert(12, "LIST" + Le32(4) + "INFO");
    std::string marked = wav;
    MarkStreamedWavSizes(reinterpret_cast<unsigned char*>(marked.data()), marked.size());
    EXPECT_EQ(marked.substr(4, 4), Le32(0xFFFFFFFF));
    EXPECT_EQ(marked.substr(16, 4), Le32(4));
    EXPECT_EQ(marked.substr(marked.size() - 4), Le32(0xFFFFFFFF));
    std::string au = ".snd" + Le32(0) + Le32(0);
    const std::string before = au;
    MarkStreamedWavSizes(reinterpret_cast<unsigned char*>(au.data()), au.size());
    EXPECT_EQ(au, before);
}

// What libsndfile makes of every G.711 code.
std::vector<std::int16_t> LibsndfileDecodes(int subformat) {
    std::string codes(256, '\0');
    for (int i = 0; i < 256; ++i) {
        codes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("quavix-g711-" + std::to_string(::getpid()) + "-" + std::to_string(subformat));
    std::ofstream(file, std::ios::binary).write(codes.data(), static_cast<std::streamsize>(codes.size()));
    const std::string path = file.string(); // an ASCII name: the same in every code page
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | subformat;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<std::int16_t> linear(256);
    EXPECT_EQ(sf_read_short(f, linear.data(), 256), 256);
    sf_close(f);
    std::filesystem::remove(file);
    return linear;
}

TEST(RawFormats, G711AsLibsndfileDecodesIt) {
    const auto mu = LibsndfileDecodes(SF_FORMAT_ULAW);
    const auto a = LibsndfileDecodes(SF_FORMAT_ALAW);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(MulawToLinear(static_cast<std::uint8_t>(i)), mu[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(AlawToLinear(static_cast<std::uint8_t>(i)), a[static_cast<std::size_t>(i)]) << i;
    }
}

struct RawCase {
    const char* format;
    std::string bytes;
    std::vector<std::int16_t> samples;
};

class RawFormats : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawFormats, DecodeAndDropACutFrame) {
    const RawCase& c = GetParam();
    Pipe pipe(c.bytes);
    std::string error;
    auto source = OpenRawStream(pipe.File(), *RawFormatByName(c.format), 8000, 2, error);
    EXPECT_EQ(ReadAll(*source), c.samples);
}

std::string Float(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Le32(bits);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RawFormats,
    ::testing::Values(RawCase{"s16le", std::string("\x01\x80\xff\x7f\x34\x12\x00\x00\x05", 9), {-32767, 32767, 0x1234, 0}},
                      RawCase{"s16be", std::string("\x80\x01\x7f\xff\x12\x34\x00\x00", 8), {-32767, 32767, 0x1234, 0}},
                      RawCase{"u8", std::string("\x00\xff\x80\x81\x7f", 5), {-32768, 32512, 0, 256}},
                      RawCase{"s8", std::string("\x80\x7f\x00\x01", 4), {-32768, 32512, 0, 256}},
                      RawCase{"mulaw", std::string("\x00\xff\x80\x7f", 4), {-32124, 0, 32124, 0}},
                      RawCase{"alaw", std::string("\xd5\x55\xaa\x2a", 4), {8, -8, 32256, -32256}},
                      RawCase{"f32le", Float(0.5f) + Float(-2.0f) + Float(1.0f) + Float(0.0f), {16384, -32768, 32767, 0}}),
    [](const auto& info) { return std::string(info.param.format); });

} // namespace
