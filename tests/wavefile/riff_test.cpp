// The buffered RIFF I/O beneath the wave file, with buffers of a few bytes so that every
// operation crosses buffer boundaries, and the resource store.
#include "RiffBytes.h"
#include "TestSupport.h"
#include "platform/riff/MmioFile.h"
#include "platform/riff/Resources.h"

#include <gtest/gtest.h>

#include <string>

using namespace riffbytes;
using mmio::ChunkInfo;
using mmio::CMmioFile;
using mmio::IoInfo;
using wavetest::TempDir;

namespace {

// The array of 5 is four characters and the terminator, so an id of any other length does not
// compile; shorter ids are padded with spaces, as in "a   ".
constexpr mmio::FOURCC Id(const char (&s)[5]) {
    return mmio::MakeFourCC(s[0], s[1], s[2], s[3]);
}

// The same bytes as a file with a tiny buffer, or as a memory block.
class RiffSourceTest : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<CMmioFile> OpenBytes(const Bytes& bytes) {
        // The memory source is given a pointer into this copy, so the bytes must stay put while
        // the file is in use. A second call replaces them: a test that opens several sources must
        // be done with one before it opens the next.
        m_Bytes = bytes;
        if (GetParam()) {
            return CMmioFile::OpenMemory(m_Bytes.data(), static_cast<std::uint32_t>(m_Bytes.size()),
                                         mmio::kRead);
        }
        return CMmioFile::Open(m_Temp.Write("in.riff", bytes).c_str(), mmio::kRead, 5);
    }

private:
    TempDir m_Temp;
    Bytes m_Bytes;
};

// After the seek to 4, a read of 30 bytes gets the 23 - 4 = 19 that remain, and the next read gets
// 0 rather than an error. Seeking to 23, exactly the end, is allowed; 24 is not.
TEST_P(RiffSourceTest, ReadsSeeksAndStopsAtTheEnd) {
    auto file = OpenBytes(Ramp(23));
    ASSERT_TRUE(file);
    Bytes got(30, 0xEE);
    EXPECT_EQ(file->Read(got.data(), 9), 9);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 9), Ramp(9));
    EXPECT_EQ(file->Seek(4), 4);
    EXPECT_EQ(file->Read(got.data(), 30), 19);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 19), Ramp(19, 4));
    EXPECT_EQ(file->Read(got.data(), 1), 0);
    EXPECT_EQ(file->Seek(23), 23);
    EXPECT_EQ(file->Seek(24), -1) << "a read-only source has nothing past its end";
    EXPECT_EQ(file->Seek(-1), -1);
    EXPECT_EQ(file->Write(got.data(), 1), -1);
    ChunkInfo ck;
    EXPECT_NE(file->CreateChunk(ck, 0), mmio::kNoError);
}

TEST_P(RiffSourceTest, DirectAccessRefillsUntilTheEnd) {
    auto file = OpenBytes(Ramp(17));
    ASSERT_TRUE(file);
    IoInfo info;
    ASSERT_EQ(file->GetInfo(info), mmio::kNoError);
    Bytes got;
    // Each pass takes one byte, refilling first if the window is used up, so 17 bytes need 18
    // passes: the last finds the window empty even after Advance, which is how the end shows. The
    // guard keeps a source that never reports its end from looping forever.
    for (int guard = 0; guard < 100; ++guard) {
        if (info.pchNext == info.pchEndRead) {
            ASSERT_EQ(file->Advance(info, mmio::kRead), mmio::kNoError);
            if (info.pchNext == info.pchEndRead) {
                break;
            }
        }
        got.push_back(*info.pchNext++);
    }
    EXPECT_EQ(got, Ramp(17));
    ASSERT_EQ(file->Advance(info, mmio::kRead), mmio::kNoError);
    EXPECT_EQ(info.pchNext, info.pchEndRead) << "still empty after a refill at the end";
    // pchNext was moved by hand, so the position goes back to the file through SetInfo before Tell
    // is asked for it.
    EXPECT_EQ(file->SetInfo(info), mmio::kNoError);
    EXPECT_EQ(file->Tell(), 17u);
    EXPECT_NE(file->Advance(info, mmio::kWrite), mmio::kNoError);
}

TEST_P(RiffSourceTest, SetInfoRefusesWhatIsNotItsBuffer) {
    auto file = OpenBytes(Ramp(17));
    ASSERT_TRUE(file);
    IoInfo info;
    ASSERT_EQ(file->GetInfo(info), mmio::kNoError);
    std::uint8_t elsewhere[4] = {};
    IoInfo foreignNext = info;
    foreignNext.pchNext = elsewhere;
    IoInfo foreignBuffer = info;
    foreignBuffer.pchBuffer = elsewhere;
    IoInfo dirty = info; // a read-only source takes nothing back
    dirty.dwFlags |= mmio::kDirty;
    for (const IoInfo& bad : {foreignNext, foreignBuffer, dirty}) {
        EXPECT_NE(file->SetInfo(bad), mmio::kNoError);
    }
    EXPECT_EQ(file->SetInfo(info), mmio::kNoError);
}

// Offsets in this file: the RIFF header is at 0, its form type at 8 and the first child at 12.
// "odd " has its data at 20 to 22 and a pad byte at 23, so LIST starts at 24. LIST holds 6 bytes
// from 32, so "want" starts at 38 and its data at 46.
TEST_P(RiffSourceTest, DescendsAndAscendsThroughChunks) {
    Bytes body = Chunk("odd ", Ramp(3));
    Append(body, Chunk("LIST", Text("INFOab")));
    Append(body, Chunk("want", Ramp(4, 50)));
    auto file = OpenBytes(Riff("TEST", body));
    ASSERT_TRUE(file);
    ChunkInfo riff;
    ASSERT_EQ(file->Descend(riff, nullptr, 0), mmio::kNoError);
    EXPECT_EQ(riff.ckid, mmio::kRiff);
    EXPECT_EQ(riff.fccType, Id("TEST"));
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(riff.cksize, 4u + body.size());
    EXPECT_EQ(file->Tell(), 12u) << "after the form type";

    ChunkInfo odd;
    ASSERT_EQ(file->Descend(odd, &riff, 0), mmio::kNoError);
    EXPECT_EQ(odd.ckid, Id("odd "));
    EXPECT_EQ(odd.cksize, 3u);
    ASSERT_EQ(file->Ascend(odd), mmio::kNoError);
    EXPECT_EQ(file->Tell(), 24u) << "after the pad byte";
    ChunkInfo list;
    ASSERT_EQ(file->Descend(list, &riff, 0), mmio::kNoError);
    EXPECT_EQ(list.fccType, Id("INFO"));

    // The search runs forward from the current position, which is now inside LIST, so it must be
    // put back on the first child's header.
    ASSERT_EQ(file->Seek(12), 12);
    ChunkInfo want;
    want.ckid = Id("want");
    ASSERT_EQ(file->Descend(want, &riff, mmio::kFindChunk), mmio::kNoError);
    EXPECT_EQ(want.dwDataOffset, 46u);
    Bytes data(4);
    EXPECT_EQ(file->Read(data.data(), 4), 4);
    EXPECT_EQ(data, Ramp(4, 50));

    // The position is now past the last chunk; starting again at 12 makes the search pass all
    // three children before it gives up.
    ASSERT_EQ(file->Seek(12), 12);
    ChunkInfo missing;
    missing.ckid = Id("miss");
    EXPECT_EQ(file->Descend(missing, &riff, mmio::kFindChunk), mmio::kErrChunkNotFound);
}

// Chunk sizes from a hostile file never lead the search outside its parent or the file.
TEST_P(RiffSourceTest, HostileSizesEndTheSearch) {
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    // Child headers start at 12, so the first child's data is at 20. With size 0xFFFFFFFE the next
    // chunk would be at 20 + 0xFFFFFFFE, which wraps to 18 in 32 bits, back inside the same
    // header. In SizePastParent the parent ends at 8 + 14 = 22, just where "want" begins, so it is
    // out of reach. In ParentNear4G the parent's end would wrap to 7, before its first child, yet
    // "want" must still be found.
    const Case cases[] = {
        {"SizeNear4G", Riff("TEST", Concat({RawChunk("big ", 0xFFFFFFFF, Ramp(4)), Chunk("want", Ramp(2))})),
         false},
        {"SizeNear4GEven",
         Riff("TEST", Concat({RawChunk("big ", 0xFFFFFFFE, Ramp(4)), Chunk("want", Ramp(2))})), false},
        {"SizePastParent",
         Concat({RawChunk("RIFF", 14, Text("TEST")), Chunk("a   ", Ramp(2)), Chunk("want", {})}), false},
        {"ParentNear4G",
         Concat({RawChunk("RIFF", 0xFFFFFFFF, Text("TEST")), Chunk("a   ", Ramp(2)), Chunk("want", {})}),
         true},
        {"ParentNear4GNoMatch", Concat({RawChunk("RIFF", 0xFFFFFFFF, Text("TEST")), Chunk("a   ", Ramp(2))}),
         false},
        {"HeaderCutShort", Concat({RawChunk("RIFF", 100, Text("TEST")), Chunk("a   ", Ramp(2)), Text("wan")}),
         false},
        {"ZeroSizedChunks", Riff("TEST", Concat({Chunk("a   ", {}), Chunk("b   ", {}), Chunk("want", {})})),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenBytes(c.file);
        ASSERT_TRUE(file);
        ChunkInfo riff;
        ASSERT_EQ(file->Descend(riff, nullptr, 0), mmio::kNoError);
        ChunkInfo want;
        want.ckid = Id("want");
        EXPECT_EQ(file->Descend(want, &riff, mmio::kFindChunk) == mmio::kNoError, c.found);
        // Leaving a chunk that claims more than the file holds stops at the end of the file.
        ChunkInfo huge{Id("huge"), 0xFFFFFFFF, 0, 8, 0};
        // The data offset 8 plus the size and its pad byte is 4G + 8, which would wrap to 8 in 32
        // bits; the expected position is the file's end instead.
        EXPECT_EQ(file->Ascend(huge), mmio::kNoError);
        EXPECT_EQ(file->Tell(), c.file.size());
    }
}

// Runs each RiffSourceTest case twice, with false for the file and true for the memory block, and
// puts that word in the test's name.
INSTANTIATE_TEST_SUITE_P(FileAndMemory, RiffSourceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

class RiffWriteTest : public ::testing::Test {
protected:
    std::unique_ptr<CMmioFile> Create(std::uint32_t bufferSize = 5) {
        return CMmioFile::Open(path.c_str(), mmio::kCreate | mmio::kReadWrite, bufferSize);
    }

    TempDir temp;
    // Initialized from temp, so it must stay declared after it.
    std::string path = temp.Path("out.riff");
};

// Chunks are closed from the inside out, since the RIFF size depends on what its children took up.
// Here "odd " takes 8 + 13 + 1 = 22 bytes and "none" only its 8-byte header, so the RIFF size is 4
// + 22 + 8 = 34.
TEST_F(RiffWriteTest, CreatedChunksGetTheirSizesAndPadBytes) {
    auto file = Create();
    ASSERT_TRUE(file);
    ChunkInfo riff;
    riff.fccType = Id("TEST");
    ASSERT_EQ(file->CreateChunk(riff, mmio::kCreateRiff), mmio::kNoError);
    ChunkInfo odd;
    odd.ckid = Id("odd ");
    odd.cksize = 100; // a wrong guess is corrected
    ASSERT_EQ(file->CreateChunk(odd, 0), mmio::kNoError);
    const Bytes data = Ramp(13);
    ASSERT_EQ(file->Write(data.data(), 13), 13);
    ASSERT_EQ(file->Ascend(odd), mmio::kNoError);
    EXPECT_EQ(odd.cksize, 13u);
    ChunkInfo empty;
    empty.ckid = Id("none");
    ASSERT_EQ(file->CreateChunk(empty, 0), mmio::kNoError);
    ASSERT_EQ(file->Ascend(empty), mmio::kNoError);
    ASSERT_EQ(file->Ascend(riff), mmio::kNoError);
    ASSERT_EQ(file->Close(), mmio::kNoError);
    EXPECT_NE(file->Close(), mmio::kNoError);

    const Bytes expected = Riff("TEST", Concat({Chunk("odd ", data), Chunk("none", {})}));
    EXPECT_EQ(temp.ReadBack("out.riff"), expected);
}

TEST_F(RiffWriteTest, DirectWritesAndOverwritesReachTheFile) {
    auto file = Create(4);
    ASSERT_TRUE(file);
    IoInfo info;
    ASSERT_EQ(file->GetInfo(info), mmio::kNoError);
    for (std::uint8_t b = 0; b < 10; ++b) {
        // The window is full, so it has to be handed over before the next byte. kDirty is set
        // first to say that it holds bytes put there directly, not through Write.
        if (info.pchNext == info.pchEndWrite) {
            info.dwFlags |= mmio::kDirty;
            ASSERT_EQ(file->Advance(info, mmio::kWrite), mmio::kNoError);
        }
        *info.pchNext++ = b;
    }
    // The last bytes may only partly fill the window, so they are marked and handed back here
    // before Tell, Seek and Write use the file again.
    info.dwFlags |= mmio::kDirty;
    ASSERT_EQ(file->SetInfo(info), mmio::kNoError);
    EXPECT_EQ(file->Tell(), 10u);
    // Overwrite in the middle, across a buffer boundary, then read it all back.
    ASSERT_EQ(file->Seek(3), 3);
    // With a buffer of 4, offsets 3 to 5 straddle the boundary at 4.
    const Bytes patch = {0xA0, 0xA1, 0xA2};
    ASSERT_EQ(file->Write(patch.data(), 3), 3);
    ASSERT_EQ(file->Seek(0), 0);
    Bytes got(12, 0xEE);
    // Asks for two bytes more than the file holds, so the result also shows that the overwrite
    // left the length at 10.
    EXPECT_EQ(file->Read(got.data(), 12), 10);
    const Bytes expected = {0, 1, 2, 0xA0, 0xA1, 0xA2, 6, 7, 8, 9};
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 10), expected);
    ASSERT_EQ(file->Close(), mmio::kNoError);
    EXPECT_EQ(temp.ReadBack("out.riff"), expected);
}

// Each refusal is an empty pointer, not an exception. The cases are a null or missing name, a
// folder, a zero buffer size, null memory, and memory opened for writing.
TEST_F(RiffWriteTest, OpenRefusesWhatItCannotOpen) {
    EXPECT_FALSE(CMmioFile::Open(nullptr, mmio::kRead));
    EXPECT_FALSE(CMmioFile::Open(temp.Path("missing").c_str(), mmio::kRead));
    EXPECT_FALSE(CMmioFile::Open(temp.Path("").c_str(), mmio::kRead)) << "a folder is no file";
    EXPECT_FALSE(CMmioFile::Open(path.c_str(), mmio::kCreate | mmio::kReadWrite, 0));
    EXPECT_FALSE(CMmioFile::OpenMemory(nullptr, 4, mmio::kRead));
    std::uint8_t byte = 0;
    EXPECT_FALSE(CMmioFile::OpenMemory(&byte, 1, mmio::kReadWrite));
}

// A resource is found by its whole name and type, so "WAV" does not match "WAVE". Registering the
// same pair again replaces the bytes, and the handle is looked up afresh after each change.
TEST(ResourceStoreTest, RegisterFindReplaceRemove) {
    const Bytes first = Ramp(5);
    res::Register("store-test", "WAVE", first);
    EXPECT_EQ(res::Find("store-test", "WAV"), nullptr);
    EXPECT_EQ(res::Find("store-test", nullptr), nullptr);
    EXPECT_EQ(res::Find(nullptr, "WAVE"), nullptr);
    res::HRSRC found = res::Find("store-test", "WAVE");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(res::SizeOf(found), 5u);
    const std::uint8_t* bytes = res::Lock(res::Load(found));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes, bytes + 5), first);

    res::Register("store-test", "WAVE", Ramp(2, 9));
    found = res::Find("store-test", "WAVE");
    EXPECT_EQ(res::SizeOf(found), 2u);
    EXPECT_EQ(res::Lock(res::Load(found))[0], 9);

    res::Register("store-test", "WAVE", {});
    found = res::Find("store-test", "WAVE");
    EXPECT_EQ(res::SizeOf(found), 0u);
    // An empty resource has size 0 and locks to null, so callers need to look at the size before
    // reading bytes.
    EXPECT_EQ(res::Lock(res::Load(found)), nullptr);

    EXPECT_TRUE(res::Unregister("store-test", "WAVE"));
    // Three registrations and one removal leave nothing to remove, so replacing kept a single
    // entry.
    EXPECT_FALSE(res::Unregister("store-test", "WAVE"));
    EXPECT_EQ(res::Find("store-test", "WAVE"), nullptr);
}

} // namespace
