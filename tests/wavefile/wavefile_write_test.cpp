// Writing wave files: the exact bytes of the header and its completion by Close, and a
// written file read back.
#include "RiffBytes.h"
#include "TestSupport.h"
#include "wavefile/WaveFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

using namespace riffbytes;
using wavetest::TempDir;
using wavetest::TraceCapture;

namespace {

// Stereo at 16 bits gives 4 bytes per block and 8000 * 4 = 32000 per second. Being PCM, it goes
// out as the 16-byte record, without cbSize.
const WAVEFORMATEX kPcm{1, 2, 8000, 32000, 4, 16, 0};

// The file a writer of data with format (and its extra bytes) must leave.
Bytes ExpectedFile(const Bytes& formatChunkData, const Bytes& data) {
    // The order is fmt, fact, data, and fact keeps its 0 even after Close. Whole files are
    // compared with this, so a stray or missing byte anywhere fails.
    Bytes body = Chunk("fmt ", formatChunkData);
    Append(body, Chunk("fact", Le32(0)));
    Append(body, Chunk("data", data));
    return Riff("WAVE", body);
}

class WaveWriteTest : public ::testing::Test {
protected:
    // Writes data in pieces of the given size, then closes.
    void WriteFile(const WAVEFORMATEX* format, const Bytes& data, std::size_t piece) {
        // A failing ASSERT_ macro leaves only this helper; the calling test goes on to its own
        // checks.
        ASSERT_EQ(file.Open(path.c_str(), format, 2), S_OK);
        // Empty data skips the loop, leaving just Open and Close. With data, piece must be above 0
        // or the loop would not advance.
        for (std::size_t at = 0; at < data.size(); at += piece) {
            const auto count = static_cast<std::uint32_t>(std::min(piece, data.size() - at));
            std::uint32_t written = 0;
            ASSERT_EQ(file.Write(count, data.data() + at, &written), S_OK);
            ASSERT_EQ(written, count);
        }
        ASSERT_EQ(file.Close(), S_OK);
    }

    TempDir temp;
    TraceCapture trace;
    CWaveFile file;
    // Initialised from temp, so it has to stay declared after it.
    std::string path = temp.Path("out.wav");
};

struct WriteCase {
    const char* name;
    std::size_t dataSize;
    std::size_t piece;
    std::size_t fileSize;
    std::uint32_t riffSize;
};

class WaveWriteSizeTest : public WaveWriteTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WaveWriteSizeTest, WritesHeaderSizesAndPad) {
    const WriteCase& c = GetParam();
    const Bytes data = Ramp(c.dataSize);
    WriteFile(&kPcm, data, c.piece);
    const Bytes got = temp.ReadBack("out.wav");
    ASSERT_EQ(got.size(), c.fileSize);
    EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 8), Le32(c.riffSize));
    EXPECT_EQ(got, ExpectedFile(PcmFormat(2, 8000, 16), data));
    EXPECT_TRUE(trace.lines.empty());
}

// The header takes 12 bytes for RIFF and WAVE, 24 for fmt, 12 for fact and 8 for the head of data,
// 56 in all. Odd data adds a pad byte: 56 + 999 + 1 = 1056. The RIFF size leaves out its own
// 8-byte head, which gives 1048.
INSTANTIATE_TEST_SUITE_P(Sizes, WaveWriteSizeTest,
                         ::testing::Values(WriteCase{"Even1000", 1000, 1000, 1056, 1048},
                                           WriteCase{"Odd999PadByte", 999, 1000, 1056, 1048},
                                           WriteCase{"Empty", 0, 1, 56, 48},
                                           WriteCase{"OddPiecesAcrossBuffers", 200001, 4099, 200058, 200050}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveWriteTest, NonPcmRecordIsWrittenWholeAndPadded) {
    // The extra byte has to lie directly behind the WAVEFORMATEX, where the cbSize of 1 says it
    // is; a one-byte type needs no gap before it.
    struct {
        WAVEFORMATEX head{2, 1, 8000, 4096, 256, 4, 1};
        std::uint8_t extra[1] = {0xAB};
    } format;
    WriteFile(&format.head, Ramp(10), 10);
    Bytes record = {2, 0, 1, 0};
    Append(record, Le32(8000));
    Append(record, Le32(4096));
    Append(record, Le16(256));
    Append(record, Le16(4));
    Append(record, Le16(1));
    record.push_back(0xAB);
    const Bytes got = temp.ReadBack("out.wav");
    EXPECT_EQ(got, ExpectedFile(record, Ramp(10)));
    // Offset 16 is the low byte of the fmt size, after 12 bytes of RIFF head and 4 of chunk name.
    // It says 18 + 1 = 19, although the pad makes the chunk's data take 20.
    EXPECT_EQ(got[16], 19) << "the size field counts the whole record";
}

TEST_F(WaveWriteTest, WrittenFileReadsBack) {
    const Bytes data = Ramp(70001);
    WriteFile(&kPcm, data, 65536);
    CWaveFile reader;
    ASSERT_EQ(reader.Open(path.c_str(), nullptr, 1), S_OK);
    EXPECT_EQ(reader.GetSize(), data.size());
    EXPECT_EQ(reader.GetFormat()->nAvgBytesPerSec, 32000u);
    Bytes got(data.size());
    std::uint32_t read = 0;
    ASSERT_EQ(reader.Read(got.data(), static_cast<std::uint32_t>(got.size()), &read, false), S_OK);
    EXPECT_EQ(read, data.size());
    EXPECT_EQ(got, data);
}

TEST_F(WaveWriteTest, OpenTruncatesAnExistingFile) {
    // The new file has 56 + 4 = 60 bytes, so anything left of the old 5000 would show in the
    // comparison.
    temp.Write("out.wav", Bytes(5000, 0x55));
    WriteFile(&kPcm, Ramp(4), 4);
    EXPECT_EQ(temp.ReadBack("out.wav"), ExpectedFile(PcmFormat(2, 8000, 16), Ramp(4)));
}

TEST_F(WaveWriteTest, OpenFailuresAndCodes) {
    const std::string missing = temp.Path("no-such-folder/out.wav");
    EXPECT_EQ(file.Open(missing.c_str(), &kPcm, 2), E_FAIL);
    EXPECT_TRUE(trace.Reported("mmioOpen"));
    ASSERT_EQ(trace.boxes.size(), 1u);
    EXPECT_EQ(trace.boxes[0].text, "mmioOpen");
    EXPECT_EQ(trace.boxes[0].title, "E_FAIL");
    // Drops the reported mmioOpen failure, so the last check covers only the null format, which is
    // refused without a report.
    trace.Clear();

    EXPECT_EQ(file.Open(path.c_str(), nullptr, 2), E_INVALIDARG);
    EXPECT_EQ(file.Close(), CO_E_NOTINITIALIZED);
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(WaveWriteTest, ReadOnWritingObjectIsRefusedAndWritingGoesOn) {
    ASSERT_EQ(file.Open(path.c_str(), &kPcm, 2), S_OK);
    std::uint32_t count = 0;
    const Bytes first = Ramp(6);
    ASSERT_EQ(file.Write(6, first.data(), &count), S_OK);
    Bytes buffer(4, 0xEE);
    count = 9;
    EXPECT_EQ(file.Read(buffer.data(), 4, &count, true), E_FAIL);
    EXPECT_EQ(count, 0u);
    // Unlike a read on a closed object, a refused one does not fill in silence; it only sets the
    // count to 0.
    EXPECT_EQ(buffer, Bytes(4, 0xEE));
    const Bytes second = Ramp(4, 6);
    ASSERT_EQ(file.Write(4, second.data(), &count), S_OK);
    EXPECT_EQ(file.Write(4, second.data(), nullptr), E_INVALIDARG);
    ASSERT_EQ(file.Close(), S_OK);
    EXPECT_EQ(file.Close(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(file.Write(4, second.data(), &count), CO_E_NOTINITIALIZED);
    EXPECT_EQ(temp.ReadBack("out.wav"), ExpectedFile(PcmFormat(2, 8000, 16), Ramp(10)));
    EXPECT_TRUE(trace.lines.empty());
}

// A device that refuses every write stands in for a full disk: the bytes that cannot be
// written out are a failure, whether the buffer fills during Write or is last written by Close.
TEST_F(WaveWriteTest, BytesThatCannotReachTheDiskAreReported) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const Bytes data = Ramp(200000);
    struct Case {
        std::uint32_t count;
        HRESULT writeResult;
        HRESULT closeResult;
        std::vector<std::string> boxes;
    };
    // 100 bytes and the 56 of the header fit in the 65536-byte buffer, so Write succeeds and the
    // failure appears only at Close. 200000 bytes fill the buffer during Write, once 65536 - 56 =
    // 65480 of them have been taken.
    const Case cases[] = {
        {100, S_OK, E_FAIL, {"mmioClose"}},
        {200000, E_FAIL, E_FAIL, {"mmioAdvance", "mmioClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        trace.Clear();
        ASSERT_EQ(file.Open("/dev/full", &kPcm, 2), S_OK);
        std::uint32_t written = 0;
        EXPECT_EQ(file.Write(c.count, data.data(), &written), c.writeResult);
        EXPECT_EQ(written, c.writeResult == S_OK ? c.count : 65536u - 56u) << "the bytes before stay counted";
        EXPECT_EQ(file.Close(), c.closeResult);
        std::vector<std::string> boxes;
        for (const auto& box : trace.boxes) {
            boxes.push_back(box.text);
        }
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(file.Close(), CO_E_NOTINITIALIZED) << "the handle is gone all the same";
    }
}

TEST_F(WaveWriteTest, DestructorCompletesTheFile) {
    {
        // The inner scope ends the writer without a Close, so its destructor has to complete the
        // sizes and add the pad byte before the file is read back.
        CWaveFile writer;
        ASSERT_EQ(writer.Open(path.c_str(), &kPcm, 2), S_OK);
        std::uint32_t count = 0;
        const Bytes data = Ramp(3);
        ASSERT_EQ(writer.Write(3, data.data(), &count), S_OK);
    }
    EXPECT_EQ(temp.ReadBack("out.wav"), ExpectedFile(PcmFormat(2, 8000, 16), Ramp(3)));
}

} // namespace
