// Reading wave files: headers the reader accepts and refuses, reads at the end of the data,
// resources, and the result codes of use out of order.
#include "RiffBytes.h"
#include "TestSupport.h"
#include "platform/riff/Resources.h"
#include "wavefile/WaveFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace riffbytes;
using wavetest::TempDir;
using wavetest::TraceCapture;

namespace {

// Members are destroyed in reverse order, so file goes first, while its trace is still captured
// and its folder still exists. Keep it declared last.
class WaveReadTest : public ::testing::Test {
protected:
    // Mode 1 is reading; no format is passed because it comes from the header. The raw result is
    // returned, so the same helper serves headers that must open and headers that must fail.
    HRESULT OpenBytes(const Bytes& bytes, const std::string& name = "in.wav") {
        return file.Open(temp.Write(name, bytes).c_str(), nullptr, 1);
    }
    // The buffer starts as 0xEE and the count as 0xDEAD, so whatever Read leaves alone shows up in
    // a comparison. The result always has count bytes, filling included; only got tells how many
    // came from the data.
    Bytes ReadAll(std::uint32_t count, bool loop = false, std::uint32_t* got = nullptr) {
        Bytes out(count, 0xEE);
        std::uint32_t read = 0xDEAD;
        EXPECT_EQ(file.Read(out.data(), count, &read, loop), S_OK);
        if (got != nullptr) {
            *got = read;
        }
        return out;
    }

    TempDir temp;
    TraceCapture trace;
    CWaveFile file;
};

// The derived fields follow from the arguments: 2 channels of 16 bits make a block of 4 bytes, and
// 44100 * 4 = 176400 bytes per second.
TEST_F(WaveReadTest, OpensPcmFileAndReadsItsDataInPieces) {
    const Bytes data = Ramp(1000);
    ASSERT_EQ(OpenBytes(PcmWave(data, 16, 2, 44100), "t\u00f6ne-\u00e4.wav"), S_OK) << "names are UTF-8";
    const WAVEFORMATEX* format = file.GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->wFormatTag, 1);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
    EXPECT_EQ(format->nAvgBytesPerSec, 44100u * 4);
    EXPECT_EQ(format->nBlockAlign, 4);
    EXPECT_EQ(format->wBitsPerSample, 16);
    EXPECT_EQ(format->cbSize, 0);
    EXPECT_EQ(file.GetSize(), 1000u);

    Bytes got;
    // The pieces end at bytes 1, 334, 336 and 1000, partly inside a 4-byte block, so Read has to
    // keep its place by byte and not by block.
    for (std::uint32_t piece : {1u, 333u, 2u, 664u}) {
        std::uint32_t read = 0;
        Append(got, ReadAll(piece, false, &read));
        EXPECT_EQ(read, piece);
        EXPECT_EQ(file.GetSize(), 1000u) << "the size stays while the data is read";
    }
    EXPECT_EQ(got, data);
    EXPECT_TRUE(trace.lines.empty());
    EXPECT_EQ(file.Close(), S_OK);
}

// One read at the end of the data: what lands in the buffer and what is counted.
struct EndReadCase {
    const char* name;
    std::uint16_t bits;
    std::size_t dataSize;
    std::uint32_t skip; // bytes read before
    std::uint32_t count;
    bool loop;
    Bytes expected;
    std::uint32_t expectedRead;
};

class WaveEndReadTest : public WaveReadTest, public ::testing::WithParamInterface<EndReadCase> {};

TEST_P(WaveEndReadTest, FillsAndCounts) {
    const EndReadCase& c = GetParam();
    ASSERT_EQ(OpenBytes(PcmWave(Ramp(c.dataSize), c.bits)), S_OK);
    if (c.skip != 0) {
        ReadAll(c.skip);
    }
    std::uint32_t read = 0;
    EXPECT_EQ(ReadAll(c.count, c.loop, &read), c.expected);
    EXPECT_EQ(read, c.expectedRead);
    EXPECT_TRUE(trace.lines.empty());
}

// Silence is the middle of the sample range: 0 for signed 16-bit samples, 0x80 for unsigned 8-bit
// ones.
const Bytes kSilence16(4, 0x00);
const Bytes kSilence8(4, 0x80);

// With 10 bytes and 6 skipped, bytes 6 to 9 are left; a looped read of 8 takes them and 4 from the
// start. One read rewinds at most once: of 24 bytes it gets 4 + 10 = 14, and the other 10 are
// silence. Filling is not counted, so empty data gives 0 even with loop set. With 9 bytes and 5
// skipped the count must be 4; a 5 would mean that the pad byte was taken for data.
INSTANTIATE_TEST_SUITE_P(
    EndOfData, WaveEndReadTest,
    ::testing::Values(
        EndReadCase{"LoopWrapsToTheStart", 16, 10, 6, 8, true, Concat({Ramp(4, 6), Ramp(4)}), 8},
        EndReadCase{"NoLoopFillsZeroFor16Bit", 16, 10, 6, 8, false, Concat({Ramp(4, 6), kSilence16}), 4},
        EndReadCase{"NoLoopFills80For8Bit", 8, 10, 6, 8, false, Concat({Ramp(4, 6), kSilence8}), 4},
        EndReadCase{"EmptyDataWithLoopIsSilence", 16, 0, 0, 6, true, Bytes(6, 0x00), 0},
        EndReadCase{"EmptyDataWithLoopIsSilenceFor8Bit", 8, 0, 0, 6, true, Bytes(6, 0x80), 0},
        EndReadCase{"LoopLongerThanTheDataRewindsOnce", 16, 10, 6, 24, true,
                    Concat({Ramp(4, 6), Ramp(10), Bytes(10, 0x00)}), 14},
        EndReadCase{"LoopNotNeededTakesNoRewind", 16, 10, 2, 8, true, Ramp(8, 2), 8},
        EndReadCase{"OddDataSizeEndsBeforeItsPadByte", 16, 9, 5, 6, false, Concat({Ramp(4, 5), Bytes(2, 0)}),
                    4}),
    [](const auto& info) { return std::string(info.param.name); });

// The reads start at offsets 0, 7, 4, 1 and 8 of the 10 bytes. Three of them cross the end, none
// more than once, so the limit of one rewind per read does not show and each counts all 7.
TEST_F(WaveReadTest, LoopedReadKeepsWrappingOnLaterCalls) {
    ASSERT_EQ(OpenBytes(PcmWave(Ramp(10))), S_OK);
    Bytes got;
    for (int i = 0; i < 5; ++i) {
        std::uint32_t read = 0;
        Append(got, ReadAll(7, true, &read));
        EXPECT_EQ(read, 7u);
    }
    Bytes expected;
    for (int i = 0; i < 4; ++i) {
        Append(expected, Ramp(10));
    }
    expected.resize(35);
    EXPECT_EQ(got, expected);
}

// Headers: what opens, what fails, and what each failure reports.
struct HeaderCase {
    const char* name;
    Bytes file;
    HRESULT hr;
    std::vector<std::string> reported; // error-trace texts, in order
    std::vector<std::string> boxes;    // box texts, in order
    std::uint32_t dataSize;            // when it opens
};

class WaveHeaderTest : public WaveReadTest, public ::testing::WithParamInterface<HeaderCase> {};

// After a successful open the whole data chunk is read back, which proves that the reader stands
// at the first data byte whatever the chunk order. After a failed one GetSize must be 0, so no
// size from a half-read header stays visible.
TEST_P(WaveHeaderTest, OpensOrFailsAsStated) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(OpenBytes(c.file), c.hr);
    std::vector<std::string> reported;
    for (const std::string& line : trace.lines) {
        // Only the text before " hr=" is compared. Without that mark find returns npos, and substr
        // keeps the whole line.
        reported.push_back(line.substr(0, line.find(" hr=")));
    }
    EXPECT_EQ(reported, c.reported);
    std::vector<std::string> boxes;
    for (const auto& box : trace.boxes) {
        boxes.push_back(box.text);
        EXPECT_EQ(box.title, "E_FAIL");
    }
    EXPECT_EQ(boxes, c.boxes);
    if (SUCCEEDED(c.hr)) {
        EXPECT_EQ(file.GetSize(), c.dataSize);
        std::uint32_t read = 0;
        EXPECT_EQ(ReadAll(c.dataSize, false, &read), Ramp(c.dataSize));
        EXPECT_EQ(read, c.dataSize);
    } else {
        EXPECT_EQ(file.GetSize(), 0u);
    }
}

const Bytes kFmt = Chunk("fmt ", PcmFormat(2, 8000, 16));
const Bytes kData = Chunk("data", Ramp(100));
const Bytes kOddData = Chunk("data", Ramp(101));
const std::vector<std::string> kNone;
const std::vector<std::string> kReadMmio = {"ReadMMIO"};

// Builds a fmt chunk whose sizes can disagree: chunkSize is its real length, extraSize what the
// record claims, extraBytes how many bytes follow. For (2, 22, 0xFFFF, 4) that is 16 + 2 + 4 = 22
// bytes with a claim of 65535.
Bytes NonPcmFormat(std::uint16_t tag, std::uint32_t chunkSize, std::uint16_t extraSize,
                   std::size_t extraBytes) {
    Bytes record = PcmFormat(1, 8000, 4);
    record[0] = static_cast<std::uint8_t>(tag);
    record[1] = static_cast<std::uint8_t>(tag >> 8);
    // The extra size takes the 2 bytes at offset 16, so a 16-byte record has no room for it.
    if (chunkSize >= 18) {
        Append(record, Le16(extraSize));
    }
    Append(record, Ramp(extraBytes, 100));
    record.resize(chunkSize, 0);
    return Chunk("fmt ", record);
}

// The last report tells how far an open came: without a usable fmt chunk it is ReadMMIO, with a
// good fmt but no reachable data chunk ResetFile. An oversized length matters when the chunk has
// to be stepped over: fmt with 0xFFFFFFF0 opens behind the data, since its 16 bytes are there, but
// fails in front of it. A non-PCM record that has an extra size needs 18 bytes plus that size
// within its chunk: 22 bytes hold 4 extra ones, and a claim of 5 fails.
INSTANTIATE_TEST_SUITE_P(
    Headers, WaveHeaderTest,
    ::testing::Values(
        HeaderCase{"DataBeforeFmt", Riff("WAVE", Concat({kData, kFmt})), S_OK, kNone, kNone, 100},
        HeaderCase{"UnknownAndOddChunksSkipped",
                   Riff("WAVE", Concat({Chunk("junk", Ramp(3)), Chunk("LIST", Text("INFOabcd")), kFmt,
                                        Chunk("fact", Le32(50)), Chunk("cue ", Ramp(7)), kData})),
                   S_OK, kNone, kNone, 100},
        HeaderCase{"OddDataChunkLastWithoutPadByte",
                   Riff("WAVE", Concat({kFmt, RawChunk("data", 101, Ramp(101))})), S_OK, kNone, kNone, 101},
        HeaderCase{"Pcm18ByteFmt", Riff("WAVE", Concat({Chunk("fmt ", PcmFormat(2, 8000, 16, 2)), kData})),
                   S_OK, kNone, kNone, 100},
        HeaderCase{"PcmFmtLongerThanItsRecord",
                   Riff("WAVE", Concat({Chunk("fmt ", PcmFormat(2, 8000, 16, 30)), kOddData})), S_OK, kNone,
                   kNone, 101},
        HeaderCase{"FmtOf14Bytes",
                   Riff("WAVE", Concat({Chunk("fmt ", Ramp(14)), kData})),
                   E_FAIL,
                   {"sizeof(PCMWAVEFORMAT)", "ReadMMIO"},
                   {"sizeof(PCMWAVEFORMAT)"},
                   0},
        HeaderCase{"OtherFormType",
                   Riff("AVI ", Concat({kFmt, kData})),
                   E_FAIL,
                   {"mmioFOURCC", "ReadMMIO"},
                   kNone,
                   0},
        HeaderCase{"FirstChunkNotRiff",
                   Chunk("LIST", Concat({Text("WAVE"), kFmt, kData})),
                   E_FAIL,
                   {"mmioFOURCC", "ReadMMIO"},
                   kNone,
                   0},
        HeaderCase{"EmptyFile", Bytes{}, E_FAIL, {"mmioDescend", "ReadMMIO"}, {"mmioDescend"}, 0},
        HeaderCase{"TruncatedRiffHeader",
                   Text("RIFF\x10\0"),
                   E_FAIL,
                   {"mmioDescend", "ReadMMIO"},
                   {"mmioDescend"},
                   0},
        HeaderCase{"NoFmt", Riff("WAVE", kData), E_FAIL, {"mmioDescend", "ReadMMIO"}, {"mmioDescend"}, 0},
        HeaderCase{"NoData",
                   Riff("WAVE", kFmt),
                   E_FAIL,
                   {"mmioDescend", "ResetFile"},
                   {"mmioDescend", "ResetFile"},
                   0},
        HeaderCase{"FmtTruncatedInsideItsRecord",
                   Riff("WAVE", RawChunk("fmt ", 16, Ramp(10))),
                   E_FAIL,
                   {"mmioRead", "ReadMMIO"},
                   {"mmioRead"},
                   0},
        HeaderCase{"DataOutsideTheRiffChunk",
                   Concat({Riff("WAVE", kFmt), kData}),
                   E_FAIL,
                   {"mmioDescend", "ResetFile"},
                   {"mmioDescend", "ResetFile"},
                   0},
        // Sizes from a hostile file: each is checked against its parent and the file.
        HeaderCase{"ChunkSizeNear4G",
                   Riff("WAVE", Concat({RawChunk("junk", 0xFFFFFFFF, Ramp(8)), kFmt, kData})),
                   E_FAIL,
                   {"mmioDescend", "ReadMMIO"},
                   {"mmioDescend"},
                   0},
        HeaderCase{"RiffSizeNear4G", Concat({RawChunk("RIFF", 0xFFFFFFFE, Text("WAVE")), kFmt, kData}), S_OK,
                   kNone, kNone, 100},
        HeaderCase{"RiffSizeTooSmallForItsChunks",
                   Concat({RawChunk("RIFF", 4, Text("WAVE")), kFmt, kData}),
                   E_FAIL,
                   {"mmioDescend", "ReadMMIO"},
                   {"mmioDescend"},
                   0},
        HeaderCase{"FmtSizePastTheFileAfterData",
                   Riff("WAVE", Concat({kData, RawChunk("fmt ", 0xFFFFFFF0, PcmFormat(2, 8000, 16))})), S_OK,
                   kNone, kNone, 100},
        HeaderCase{"FmtSizePastTheFileBeforeData",
                   Riff("WAVE", Concat({RawChunk("fmt ", 0xFFFFFFF0, PcmFormat(2, 8000, 16)), kData})),
                   E_FAIL,
                   {"mmioDescend", "ResetFile"},
                   {"mmioDescend", "ResetFile"},
                   0},
        // Other format tags: the extra size is believed only as far as the chunk holds it.
        HeaderCase{"NonPcmWithExtraBytes", Riff("WAVE", Concat({NonPcmFormat(2, 22, 4, 4), kData})), S_OK,
                   kNone, kNone, 100},
        HeaderCase{"NonPcmOddFmtPadded", Riff("WAVE", Concat({NonPcmFormat(2, 19, 1, 1), kData})), S_OK,
                   kNone, kNone, 100},
        HeaderCase{"NonPcmWithout18Bytes", Riff("WAVE", Concat({NonPcmFormat(3, 16, 0, 0), kData})), S_OK,
                   kNone, kNone, 100},
        HeaderCase{"NonPcmExtraSizeBeyondItsChunk",
                   Riff("WAVE", Concat({NonPcmFormat(2, 22, 0xFFFF, 4), kData})),
                   E_FAIL,
                   {"mmioRead", "ReadMMIO"},
                   {"mmioRead"},
                   0},
        HeaderCase{"NonPcmExtraSizeOneTooMany",
                   Riff("WAVE", Concat({NonPcmFormat(2, 22, 5, 4), kData})),
                   E_FAIL,
                   {"mmioRead", "ReadMMIO"},
                   {"mmioRead"},
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveReadTest, NonPcmRecordKeepsItsExtraBytes) {
    ASSERT_EQ(OpenBytes(Riff("WAVE", Concat({NonPcmFormat(0x11, 22, 4, 4), kData}))), S_OK);
    const WAVEFORMATEX* format = file.GetFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->wFormatTag, 0x11);
    EXPECT_EQ(format->cbSize, 4);
    // The extra bytes follow the structure in the same block of memory, so they are reached by
    // adding its size. The 4 copied below is this record's cbSize.
    const auto* extra = reinterpret_cast<const std::uint8_t*>(format) + sizeof(WAVEFORMATEX);
    EXPECT_EQ(Bytes(extra, extra + 4), Ramp(4, 100));
}

TEST_F(WaveReadTest, ReadsLargeFileAcrossManyBufferFills) {
    const Bytes data = Ramp(300001);
    // With fmt behind the data, the open has to come back over all 300001 bytes to the data's
    // start.
    ASSERT_EQ(OpenBytes(Riff("WAVE", Concat({Chunk("data", data), Chunk("fmt ", PcmFormat(1, 8000, 8))}))),
              S_OK);
    Bytes got;
    std::uint32_t read = 0;
    // This takes 74 reads: 73 give 299227 bytes, and the last counts the remaining 774, hence the
    // check for less than 4099. ReadAll returns full buffers, so got ends with filling that is cut
    // off before the comparison.
    while (got.size() < data.size()) {
        Append(got, ReadAll(4099, false, &read));
    }
    got.resize(data.size());
    EXPECT_EQ(got, data);
    EXPECT_LT(read, 4099u);
    ASSERT_EQ(file.ResetFile(), S_OK);
    EXPECT_EQ(ReadAll(70000), Bytes(data.begin(), data.begin() + 70000));
    EXPECT_TRUE(trace.lines.empty());
}

// The stated 5000 bytes are accepted at open and returned by GetSize; the failure comes from the
// read that runs into the file's end after 100. Setting loop does not help: by the chunk's size
// the data is not over, so there is no end to wrap at.
TEST_F(WaveReadTest, DataChunkLongerThanTheFileFailsAtItsEnd) {
    Bytes bytes = Riff("WAVE", Concat({kFmt, RawChunk("data", 5000, Ramp(100))}));
    ASSERT_EQ(OpenBytes(bytes), S_OK);
    EXPECT_EQ(file.GetSize(), 5000u);
    Bytes buffer(200, 0xEE);
    std::uint32_t read = 7;
    EXPECT_EQ(file.Read(buffer.data(), 200, &read, true), E_FAIL);
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(trace.Reported("mmioinfoIn.pchNext"));
    ASSERT_EQ(trace.boxes.size(), 1u);
    EXPECT_EQ(trace.boxes[0].text, "mmioinfoIn.pchNext");
    // The bytes copied before the failure stay in the buffer although the count is 0, so callers
    // must go by the result and not by the buffer.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), Ramp(100));
    EXPECT_EQ(file.Close(), S_OK);
}

TEST_F(WaveReadTest, ReopenReplacesTheFormatRecord) {
    ASSERT_EQ(OpenBytes(PcmWave(Ramp(10), 8, 1, 11025), "a.wav"), S_OK);
    ASSERT_EQ(file.Close(), S_OK);
    ASSERT_EQ(OpenBytes(PcmWave(Ramp(20), 16, 2, 48000), "b.wav"), S_OK);
    EXPECT_EQ(file.GetFormat()->nSamplesPerSec, 48000u);
    EXPECT_EQ(file.GetSize(), 20u);
    ASSERT_EQ(file.Close(), S_OK);
    EXPECT_NE(OpenBytes(Bytes{}, "c.wav"), S_OK);
    EXPECT_EQ(file.GetFormat(), nullptr) << "a failed header leaves no format record";
}

// Resources are looked up only when no file of that name opens.
class WaveResourceTest : public WaveReadTest {
protected:
    // Registrations are kept outside the fixture and would reach the next test. Both types are
    // removed, whichever was used; ResourceFailuresAreReported also calls this between its cases.
    void TearDown() override {
        for (const char* type : {"WAVE", "WAV"}) {
            res::Unregister(name, type);
        }
    }
    std::string name = "quavix-test-resource";
};

TEST_F(WaveResourceTest, FileWinsOverResource) {
    res::Register(name, "WAVE", PcmWave(Ramp(10)));
    const std::string path = temp.Write(name, PcmWave(Ramp(30)));
    ASSERT_EQ(file.Open(path.c_str(), nullptr, 1), S_OK);
    EXPECT_EQ(file.GetSize(), 30u);
    file.Close();
    // Now the resource has the very path that is opened, so both lookups could succeed; 30 bytes
    // and not 10 show that the file is taken first.
    res::Register(path, "WAVE", PcmWave(Ramp(10)));
    ASSERT_EQ(file.Open(path.c_str(), nullptr, 1), S_OK);
    EXPECT_EQ(file.GetSize(), 30u);
    // TearDown removes only entries under name, so this one has to go here.
    res::Unregister(path, "WAVE");
}

// WAV is used while it is the only type, giving 12 bytes. Its entry then stays in place, so the 8
// bytes after adding WAVE prove the order. A looped read wraps in a resource as in a file: 12
// bytes, then 2 from the start.
TEST_F(WaveResourceTest, WaveTypeBeforeWavType) {
    res::Register(name, "WAV", PcmWave(Ramp(12)));
    ASSERT_EQ(file.Open(name.c_str(), nullptr, 1), S_OK);
    EXPECT_EQ(file.GetSize(), 12u);
    EXPECT_EQ(ReadAll(14, true), Concat({Ramp(12), Ramp(2)}));
    file.Close();

    res::Register(name, "WAVE", PcmWave(Ramp(8)));
    ASSERT_EQ(file.Open(name.c_str(), nullptr, 1), S_OK);
    EXPECT_EQ(file.GetSize(), 8u);
    EXPECT_EQ(ReadAll(8), Ramp(8));
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(WaveResourceTest, ResourceFailuresAreReported) {
    struct Case {
        const char* type; // nullptr: nothing registered
        Bytes bytes;
        const char* reported;
        bool box;
    };
    const Case cases[] = {
        {nullptr, {}, "FindResource", false},
        {"WAVE", {}, "SizeofResource", true},
        {"WAV", Riff("WAVE", kFmt), "ResetFile", true},
        {"WAVE", Text("not a wave file"), "ReadMMIO", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        // Without this the WAVE entry of the second case would be found before the WAV entry of
        // the third.
        TearDown();
        trace.Clear();
        if (c.type != nullptr) {
            res::Register(name, c.type, c.bytes);
        }
        EXPECT_EQ(file.Open(name.c_str(), nullptr, 1), E_FAIL);
        EXPECT_TRUE(trace.Reported(c.reported));
        // Only the last box is compared. A false therefore means that the last box, if there is
        // one, does not carry the reported text, not that no box was raised.
        EXPECT_EQ(!trace.boxes.empty() && trace.boxes.back().text == c.reported, c.box);
        file.Close();
    }
}

// Codes for use out of order; none of them reports anything.
TEST_F(WaveReadTest, ResultCodesWithoutReports) {
    // On a closed object Read succeeds with zeros and a count of 0, while ResetFile, Write and
    // Close return CO_E_NOTINITIALIZED. The starting values 0xEE and 9 show that buffer and count
    // are really written.
    Bytes buffer(4, 0xEE);
    std::uint32_t count = 9;
    EXPECT_EQ(file.Read(buffer.data(), 4, &count, true), S_OK) << "a closed object reads silence";
    EXPECT_EQ(buffer, Bytes(4, 0));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file.Read(nullptr, 4, &count, false), E_INVALIDARG);
    EXPECT_EQ(file.ResetFile(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(file.Write(4, buffer.data(), &count), CO_E_NOTINITIALIZED);
    EXPECT_EQ(file.Close(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(file.Open(nullptr, nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(file.GetSize(), 0u);

    ASSERT_EQ(OpenBytes(PcmWave(Ramp(10))), S_OK);
    EXPECT_EQ(file.Read(nullptr, 4, &count, false), E_INVALIDARG);
    // Arguments are checked before the direction: on an object opened for reading, a null pointer
    // gives E_INVALIDARG, while valid arguments give E_FAIL, as in the next test.
    EXPECT_EQ(file.Write(4, buffer.data(), nullptr), E_INVALIDARG);
    EXPECT_EQ(file.Write(4, nullptr, &count), E_INVALIDARG);
    EXPECT_TRUE(trace.lines.empty());
    EXPECT_TRUE(trace.boxes.empty());
}

// The refused write must set its count to 0 and leave both the read position, byte 3, and the file
// on disk as they were. The second read then takes the remaining 7 bytes without filling.
TEST_F(WaveReadTest, WriteOnReadingObjectIsRefusedAndReadingGoesOn) {
    ASSERT_EQ(OpenBytes(PcmWave(Ramp(10))), S_OK);
    EXPECT_EQ(ReadAll(3), Ramp(3));
    std::uint32_t written = 5;
    const Bytes bytes(4, 1);
    EXPECT_EQ(file.Write(4, bytes.data(), &written), E_FAIL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ReadAll(7), Ramp(7, 3));
    EXPECT_EQ(file.Close(), S_OK);
    EXPECT_EQ(temp.ReadBack("in.wav"), PcmWave(Ramp(10)));
}

TEST_F(WaveReadTest, MemorySourceServesPlainBytes) {
    const Bytes block = Ramp(10);
    WAVEFORMATEX format{1, 1, 8000, 8000, 1, 8, 0};
    // Mode 2 makes the call return E_NOTIMPL, yet the memory source is set up all the same and
    // serves the reads below.
    EXPECT_EQ(file.OpenFromMemory(block.data(), 10, &format, 2), E_NOTIMPL);
    // The caller's own pointer comes back, so the record is borrowed and must live as long as the
    // object may hand it out.
    EXPECT_EQ(file.GetFormat(), &format);
    std::uint32_t read = 0;
    Bytes buffer(6, 0xEE);
    EXPECT_EQ(file.Read(buffer.data(), 6, &read, true), S_OK);
    EXPECT_EQ(buffer, Ramp(6));
    EXPECT_EQ(read, 6u);
    // Refilled so that untouched bytes are visible: 4 of the 10 bytes are left, and the last 2
    // places keep 0xEE even with loop set, where a file would wrap.
    buffer.assign(6, 0xEE);
    EXPECT_EQ(file.Read(buffer.data(), 6, &read, true), S_OK);
    EXPECT_EQ(buffer, Concat({Ramp(4, 6), Bytes(2, 0xEE)})) << "nothing filled, nothing looped";
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(file.Read(buffer.data(), 6, &read, true), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(file.ResetFile(), S_OK);
    EXPECT_EQ(file.Read(buffer.data(), 2, &read, false), S_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), Ramp(2));
    EXPECT_EQ(file.Read(nullptr, 2, &read, false), E_INVALIDARG);

    std::uint32_t written = 0;
    EXPECT_EQ(file.Write(2, block.data(), &written), E_NOTIMPL);
    EXPECT_EQ(file.Close(), S_OK);
    EXPECT_EQ(file.Read(buffer.data(), 2, &read, false), S_OK) << "Close does not leave the memory source";
    EXPECT_EQ(read, 2u);

    // With a null block the open succeeds but leaves nothing to read. Read then returns
    // CO_E_NOTINITIALIZED, unlike on a closed file object, where it gives silence and S_OK.
    EXPECT_EQ(file.OpenFromMemory(nullptr, 0, nullptr, 1), S_OK);
    EXPECT_EQ(file.Read(buffer.data(), 2, &read, false), CO_E_NOTINITIALIZED);
    EXPECT_TRUE(trace.lines.empty());
}

TEST(WFileTest, DefaultSizeIsUnknown) {
    // Overrides the other calls but not GetSize and GetFormat, so the base class's own answers are
    // tested: 0xFFFFFFFF for a size it does not know, and no format.
    struct Minimal : CWFile {
        HRESULT Open(const char*, const WAVEFORMATEX*, std::uint32_t) override { return S_OK; }
        HRESULT OpenFromMemory(const std::uint8_t*, std::uint32_t, const WAVEFORMATEX*,
                               std::uint32_t) override {
            return S_OK;
        }
        HRESULT Close() override { return S_OK; }
        HRESULT Read(std::uint8_t*, std::uint32_t, std::uint32_t*, bool) override { return S_OK; }
        HRESULT Write(std::uint32_t, const std::uint8_t*, std::uint32_t*) override { return S_OK; }
        HRESULT ResetFile() override { return S_OK; }
    } minimal;
    EXPECT_EQ(minimal.GetSize(), 0xFFFFFFFFu);
    EXPECT_EQ(minimal.GetFormat(), nullptr);
}

} // namespace
