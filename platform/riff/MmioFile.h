#pragma once
// Buffered RIFF chunk I/O over a file or over bytes in memory.
//
// All transfers go through one I/O buffer, refilled or written out a buffer-full at a time.
// Sizes read from a file are untrusted: every position is computed in 64 bits and checked
// against the parent chunk and the end of the file, so no file makes this read outside its
// buffer, loop without advancing, or allocate anything beyond the buffer.
//
// Threads: an object is used by one thread at a time and has no lock of its own.
#include "platform/riff/MmioTypes.h"

#include <cstdio>
#include <memory>

namespace mmio {

class CMmioFile {
public:
    // Opens a path: kRead, kReadWrite or kWrite access; kCreate creates or truncates the file.
    // Returns nothing on failure (also for a folder). Any thread; no lock.
    static std::unique_ptr<CMmioFile> Open(const char* path, std::uint32_t flags,
                                           std::uint32_t bufferSize = kDefaultBufferSize);
    // A read-only file over the caller's bytes, which serve as the I/O buffer and must outlive
    // the object. Refuses write access. Any thread; no lock.
    static std::unique_ptr<CMmioFile> OpenMemory(std::uint8_t* bytes, std::uint32_t size,
                                                 std::uint32_t flags);

    CMmioFile(const CMmioFile&) = delete;
    CMmioFile& operator=(const CMmioFile&) = delete;
    ~CMmioFile(); // writes out pending bytes and closes; errors are lost (use Close to see them)

    // Writes out pending bytes and closes the file; later calls fail. Owner thread; no lock.
    MMRESULT Close();

    // Reads up to count bytes at the position: the count read, 0 at the end, -1 on failure.
    // Owner thread; no lock.
    std::int64_t Read(void* destination, std::uint32_t count);
    // Writes count bytes at the position: the count written, -1 on failure. Owner thread; no lock.
    std::int64_t Write(const void* source, std::uint32_t count);
    // Sets the position from the file start; the new position, or -1. A read-only file cannot
    // be positioned past its end. Owner thread; no lock.
    std::int64_t Seek(std::int64_t offset);
    std::uint64_t Tell() const; // owner thread; no lock

    // Enters the chunk at the position (flags 0) or finds the first sub-chunk with ck.ckid from
    // the position on (kFindChunk), inside parent when given. On success ck is filled and the
    // position is at its data (after the form type of a RIFF/LIST chunk). Owner thread; no lock.
    MMRESULT Descend(ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t flags);
    // Positions after the chunk and its pad byte. A chunk made by CreateChunk gets its size
    // field corrected to the bytes written and a zero pad byte when odd. Owner thread; no lock.
    MMRESULT Ascend(ChunkInfo& ck);
    // Writes a chunk header at the position (kCreateRiff/kCreateList: with ck.fccType).
    // Owner thread; no lock.
    MMRESULT CreateChunk(ChunkInfo& ck, std::uint32_t flags);

    // Direct buffer access. Between GetInfo and SetInfo the caller moves info.pchNext itself
    // and calls no other operation but Advance. Owner thread; no lock.
    MMRESULT GetInfo(IoInfo& info) const;
    // Takes back pchNext, and with kDirty set the bytes written before it. Owner thread; no lock.
    MMRESULT SetInfo(const IoInfo& info);
    // kRead: refills the buffer from the position (at the end of the file pchNext stays equal
    // to pchEndRead). kWrite: writes out a dirty buffer and starts an empty one at the position.
    // info is updated either way. Owner thread; no lock.
    MMRESULT Advance(IoInfo& info, std::uint32_t flags);

private:
    CMmioFile() = default;

    std::uint64_t BufferedEnd() const;
    bool Flush();
    bool MoveBuffer(std::uint64_t position, bool fill);
    bool ReadExact(void* destination, std::uint32_t count);
    bool WriteExact(const void* source, std::uint32_t count);
    void SetWriteLimit();

    std::FILE* m_File = nullptr;
    bool m_Memory = false;
    bool m_Readable = false;
    bool m_Writable = false;
    bool m_Dirty = false;
    std::uint64_t m_FileSize = 0;  // a read-only file's length; a written file's known length
    std::uint64_t m_BufOffset = 0; // file position of m_Info.pchBuffer
    std::unique_ptr<std::uint8_t[]> m_Buffer;
    IoInfo m_Info;
};

} // namespace mmio
