/*
 * Reads and writes RIFF chunks through one buffer window over a disk file, or reads them from a
 * caller's memory block. The window starts at file offset m_BufOffset; pchNext is the cursor,
 * pchEndRead ends the valid bytes and pchEndWrite ends the room for writing. Read, Write and Seek
 * work inside the window and leave it through MoveBuffer, which flushes changed bytes first.
 * Descend, Ascend and CreateChunk build on them; a chunk being written needs CreateChunk, its
 * data, then Ascend with the cursor at its end. GetInfo, SetInfo and Advance expose the buffer
 * itself.
 */
#include "platform/riff/MmioFile.h"

#include "platform/Utf8Path.h"
#include "platform/riff/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

namespace mmio {
namespace {

// RIFF sizes and offsets are 32-bit: nothing is written past this position.
constexpr std::uint64_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxBufferSize = 16u * 1024 * 1024;

// Positions run up to 4 GiB, beyond a 32-bit long, so plain fseek will not do.
bool SeekRaw(std::FILE* file, std::uint64_t position) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// Leaves the stream at its end; that is harmless because Flush and MoveBuffer seek before each
// transfer.
bool FileLength(std::FILE* file, std::uint64_t& length) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return false;
    }
    const __int64 end = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) {
        return false;
    }
    const off_t end = ftello(file);
#endif
    if (end < 0) {
        return false;
    }
    length = static_cast<std::uint64_t>(end);
    return true;
}

// Pointers handed back by a caller may belong to another block; std::less orders any two.
bool Within(const std::uint8_t* p, const std::uint8_t* low, const std::uint8_t* high) {
    const std::less_equal<const std::uint8_t*> le;
    return le(low, p) && le(p, high);
}

} // namespace

std::unique_ptr<CMmioFile> CMmioFile::Open(const char* path, std::uint32_t flags, std::uint32_t bufferSize) {
    const std::uint32_t access = flags & 3u;
    if (path == nullptr || access == 3u || bufferSize == 0 || bufferSize > kMaxBufferSize) {
        return nullptr;
    }
    const std::filesystem::path name = Utf8Path(path);
    std::error_code error;
    // On POSIX systems fopen can open a directory for reading and fail only at the first read, so
    // directories are refused here.
    if (std::filesystem::is_directory(name, error)) {
        return nullptr;
    }
    // kCreate empties an existing file, while "r+b" needs the file to exist. Write access also
    // opens the stream for reading, but m_Readable still makes Read refuse.
    const char* mode = (flags & kCreate) != 0 ? "w+b" : (access == kRead ? "rb" : "r+b");
    std::unique_ptr<CMmioFile> file(new CMmioFile);
    file->m_File = OpenUtf8File(path, mode);
    if (file->m_File == nullptr) {
        return nullptr;
    }
    // The I/O buffer below is the only buffer: one system call per buffer-full.
    std::setvbuf(file->m_File, nullptr, _IONBF, 0);
    file->m_Buffer.reset(new (std::nothrow) std::uint8_t[bufferSize]);
    if (!file->m_Buffer || !FileLength(file->m_File, file->m_FileSize)) {
        return nullptr;
    }
    file->m_Readable = access != kWrite;
    file->m_Writable = access != kRead;
    file->m_Info.fccIOProc = kDosIo;
    file->m_Info.pchBuffer = file->m_Buffer.get();
    file->m_Info.cchBuffer = bufferSize;
    // The window starts empty at offset 0, so the first Read finds nothing available and fills it.
    file->m_Info.pchNext = file->m_Info.pchEndRead = file->m_Info.pchBuffer;
    file->SetWriteLimit();
    return file;
}

std::unique_ptr<CMmioFile> CMmioFile::OpenMemory(std::uint8_t* bytes, std::uint32_t size,
                                                 std::uint32_t flags) {
    if ((flags & 3u) != kRead || (bytes == nullptr && size != 0)) {
        return nullptr;
    }
    std::unique_ptr<CMmioFile> file(new CMmioFile);
    file->m_Memory = true;
    file->m_Readable = true;
    file->m_FileSize = size;
    file->m_Info.fccIOProc = kMemIo;
    file->m_Info.pchBuffer = bytes;
    file->m_Info.cchBuffer = size;
    file->m_Info.pchNext = bytes;
    // The whole block counts as already buffered, so reading stops at pchEndRead and never moves
    // the window. The bytes are not copied: the caller keeps them alive while this object is in
    // use.
    file->m_Info.pchEndRead = bytes + size;
    file->m_Info.pchEndWrite = bytes;
    return file;
}

// The result of Close is dropped here; a caller that must know whether the last bytes were written
// calls Close itself.
CMmioFile::~CMmioFile() {
    if (m_File != nullptr || m_Memory) {
        Close();
    }
}

MMRESULT CMmioFile::Close() {
    if (m_File == nullptr && !m_Memory) {
        return kErrInvalidArg;
    }
    bool ok = Flush();
    if (m_File != nullptr) {
        // fclose stands first in the condition so that the file is closed even when the flush has
        // failed.
        ok = std::fclose(m_File) == 0 && ok;
        m_File = nullptr;
    }
    m_Memory = false;
    m_Readable = m_Writable = false;
    return ok ? kNoError : kErrCannotWrite;
}

std::uint64_t CMmioFile::Tell() const {
    // With the window at offset 8192 and pchNext 100 bytes into the buffer, the position is 8292.
    return m_BufOffset + static_cast<std::uint64_t>(m_Info.pchNext - m_Info.pchBuffer);
}

std::uint64_t CMmioFile::BufferedEnd() const {
    return m_BufOffset + static_cast<std::uint64_t>(m_Info.pchEndRead - m_Info.pchBuffer);
}

void CMmioFile::SetWriteLimit() {
    if (!m_Writable) {
        m_Info.pchEndWrite = m_Info.pchBuffer;
        return;
    }
    // Near the end of the 32-bit range the room shrinks below the buffer size: at offset
    // 4294967290 only 5 bytes may still be written.
    const std::uint64_t room = m_BufOffset < kMaxPosition ? kMaxPosition - m_BufOffset : 0;
    m_Info.pchEndWrite = m_Info.pchBuffer + std::min<std::uint64_t>(m_Info.cchBuffer, room);
}

bool CMmioFile::Flush() {
    if (!m_Dirty || m_File == nullptr) {
        return true;
    }
    // A failed write-out is reported once; the bytes are lost either way.
    m_Dirty = false;
    // Everything from the window's start to pchEndRead is written, including bytes that were only
    // read; that range has no gaps, so unchanged bytes are rewritten with their own values.
    const auto count = static_cast<std::size_t>(m_Info.pchEndRead - m_Info.pchBuffer);
    if (!SeekRaw(m_File, m_BufOffset) || std::fwrite(m_Info.pchBuffer, 1, count, m_File) != count) {
        return false;
    }
    // Overwriting inside the file must not shrink the recorded size, hence the maximum.
    m_FileSize = std::max(m_FileSize, BufferedEnd());
    return true;
}

bool CMmioFile::MoveBuffer(std::uint64_t position, bool fill) {
    // The flush must come before m_BufOffset changes, since that offset says where the old bytes
    // belong.
    if (!Flush()) {
        return false;
    }
    m_BufOffset = position;
    m_Info.pchNext = m_Info.pchEndRead = m_Info.pchBuffer;
    SetWriteLimit();
    // An empty window with a true result is how Read learns of the end of the file. The flush
    // above has already updated m_FileSize, so bytes just appended can be read back.
    if (!fill || !m_Readable || position >= m_FileSize) {
        return true;
    }
    if (!SeekRaw(m_File, position)) {
        return false;
    }
    const std::size_t got = std::fread(m_Info.pchBuffer, 1, m_Info.cchBuffer, m_File);
    // A short read is normal at the end of the file; only ferror tells it from a failure.
    if (std::ferror(m_File) != 0) {
        std::clearerr(m_File);
        return false;
    }
    m_Info.pchEndRead = m_Info.pchBuffer + got;
    return true;
}

// Copies run by run across window moves: with an 8192-byte buffer, 10000 bytes from offset 0 come
// as 8192 and 1808. Returns fewer than count at the end of the data, and -1 on a failure even if
// some bytes were already copied.
std::int64_t CMmioFile::Read(void* destination, std::uint32_t count) {
    if (!m_Readable || (destination == nullptr && count != 0)) {
        return -1;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t done = 0;
    while (done < count) {
        auto available = static_cast<std::uint32_t>(m_Info.pchEndRead - m_Info.pchNext);
        if (available == 0) {
            if (m_Memory) {
                break;
            }
            if (!MoveBuffer(Tell(), true)) {
                return -1;
            }
            available = static_cast<std::uint32_t>(m_Info.pchEndRead - m_Info.pchNext);
            if (available == 0) {
                break;
            }
        }
        const std::uint32_t run = std::min(available, count - done);
        std::memcpy(out + done, m_Info.pchNext, run);
        m_Info.pchNext += run;
        done += run;
    }
    return done;
}

std::int64_t CMmioFile::Write(const void* source, std::uint32_t count) {
    if (!m_Writable || (source == nullptr && count != 0)) {
        return -1;
    }
    const auto* in = static_cast<const std::uint8_t*>(source);
    std::uint32_t done = 0;
    while (done < count) {
        auto room = static_cast<std::uint32_t>(m_Info.pchEndWrite - m_Info.pchNext);
        if (room == 0) {
            // Nothing is preloaded: pchEndRead then grows only with the bytes written, so a later
            // flush touches no others.
            if (!MoveBuffer(Tell(), false)) {
                return -1;
            }
            room = static_cast<std::uint32_t>(m_Info.pchEndWrite - m_Info.pchNext);
            if (room == 0) {
                break; // the largest RIFF position is reached
            }
        }
        const std::uint32_t run = std::min(room, count - done);
        std::memcpy(m_Info.pchNext, in + done, run);
        m_Info.pchNext += run;
        // Overwriting in the middle of the valid bytes keeps those after the cursor.
        m_Info.pchEndRead = std::max(m_Info.pchEndRead, m_Info.pchNext);
        m_Dirty = true;
        done += run;
    }
    return done;
}

std::int64_t CMmioFile::Seek(std::int64_t offset) {
    if (offset < 0 || (m_File == nullptr && !m_Memory)) {
        return -1;
    }
    const auto position = static_cast<std::uint64_t>(offset);
    // A writable file may be positioned past its end, up to the RIFF limit; a read-only one stops
    // at its length.
    if (position > (m_Writable ? kMaxPosition : m_FileSize)) {
        return -1;
    }
    // The end itself counts as inside, so seeking there keeps the buffer and any unwritten bytes;
    // the next Read moves the window on.
    if (position >= m_BufOffset && position <= BufferedEnd()) {
        m_Info.pchNext = m_Info.pchBuffer + (position - m_BufOffset);
        return offset;
    }
    // Only a file (never the memory block, which is all buffered) gets here.
    return MoveBuffer(position, false) ? offset : -1;
}

bool CMmioFile::ReadExact(void* destination, std::uint32_t count) {
    return Read(destination, count) == static_cast<std::int64_t>(count);
}

bool CMmioFile::WriteExact(const void* source, std::uint32_t count) {
    return Write(source, count) == static_cast<std::int64_t>(count);
}

// Takes the chunk at the cursor or, with kFindChunk, searches forward from there for ck.ckid. On
// success the cursor stands after the header, and after the form type of a RIFF or LIST; ck is
// left unchanged on failure, though the cursor may have moved.
MMRESULT CMmioFile::Descend(ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t flags) {
    if (!m_Readable) {
        return kErrCannotRead;
    }
    const bool find = (flags & kFindChunk) != 0;
    const std::uint64_t limit = parent != nullptr ? std::uint64_t{parent->dwDataOffset} + parent->cksize
                                                  : std::numeric_limits<std::uint64_t>::max();
    for (;;) {
        const std::uint64_t start = Tell();
        std::uint8_t header[8];
        if (start + 8 > limit || start + 8 > kMaxPosition || !ReadExact(header, 8)) {
            return kErrChunkNotFound;
        }
        const FOURCC id = LoadLe32(header);
        const std::uint32_t size = LoadLe32(header + 4);
        if (!find || id == ck.ckid) {
            FOURCC type = 0;
            std::uint8_t form[4];
            if (id == kRiff || id == kList) {
                if (!ReadExact(form, 4)) {
                    return kErrChunkNotFound;
                }
                type = LoadLe32(form);
            }
            ck = ChunkInfo{id, size, type, static_cast<std::uint32_t>(start + 8), 0};
            return kNoError;
        }
        // Each step moves on by at least a header, so the search ends at the limit or the end.
        const std::uint64_t next = start + 8 + size + (size & 1u);
        if (next > limit || Seek(static_cast<std::int64_t>(next)) < 0) {
            return kErrChunkNotFound;
        }
    }
}

// Leaves a chunk. One from Descend has no kDirty flag and is just skipped to its padded end; one
// from CreateChunk gets its real size written into its header.
MMRESULT CMmioFile::Ascend(ChunkInfo& ck) {
    if ((ck.dwFlags & kDirty) == 0) {
        std::uint64_t target = std::uint64_t{ck.dwDataOffset} + ck.cksize + (ck.cksize & 1u);
        if (!m_Writable) {
            target = std::min(target, m_FileSize); // a missing last pad byte is no error
        }
        return Seek(static_cast<std::int64_t>(target)) < 0 ? kErrCannotSeek : kNoError;
    }
    if (!m_Writable) {
        return kErrCannotWrite;
    }
    const std::uint64_t position = Tell();
    if (ck.dwDataOffset < 4 || position < ck.dwDataOffset) {
        return kErrCannotSeek;
    }
    // The cursor marks the end of the data: a RIFF chunk created at 0 has its data at 8, so
    // ascending at 44 stores 36 at offset 4. Inner chunks must therefore be ascended before the
    // outer one.
    const std::uint64_t written = position - ck.dwDataOffset;
    if (written > std::numeric_limits<std::uint32_t>::max()) {
        return kErrCannotExpand;
    }
    const auto size = static_cast<std::uint32_t>(written);
    // When the size given to CreateChunk was already right, the header needs no second visit.
    if (size != ck.cksize) {
        std::uint8_t field[4];
        StoreLe32(field, size);
        if (Seek(ck.dwDataOffset - 4) < 0 || !WriteExact(field, 4)) {
            return kErrCannotWrite;
        }
        ck.cksize = size;
    }
    if (Seek(static_cast<std::int64_t>(position)) < 0) {
        return kErrCannotSeek;
    }
    // The pad byte is left out of this chunk's size but falls within the enclosing chunk's.
    const std::uint8_t pad = 0;
    if ((size & 1u) != 0 && !WriteExact(&pad, 1)) {
        return kErrCannotWrite;
    }
    return kNoError;
}

MMRESULT CMmioFile::CreateChunk(ChunkInfo& ck, std::uint32_t flags) {
    if (!m_Writable) {
        return kErrCannotWrite;
    }
    const bool typed = (flags & (kCreateRiff | kCreateList)) != 0;
    const FOURCC id = (flags & kCreateRiff) != 0 ? kRiff : (flags & kCreateList) != 0 ? kList : ck.ckid;
    const std::uint64_t position = Tell();
    std::uint8_t header[12];
    StoreLe32(header, id);
    StoreLe32(header + 4, ck.cksize);
    StoreLe32(header + 8, ck.fccType);
    if (!WriteExact(header, typed ? 12u : 8u)) {
        return kErrCannotWrite;
    }
    ck.ckid = id;
    // For a RIFF or LIST this points at the form type, so the size Ascend computes includes those
    // four bytes.
    ck.dwDataOffset = static_cast<std::uint32_t>(position + 8);
    ck.dwFlags = kDirty;
    return kNoError;
}

MMRESULT CMmioFile::GetInfo(IoInfo& info) const {
    if (m_File == nullptr && !m_Memory) {
        return kErrInvalidArg;
    }
    info = m_Info;
    info.dwFlags = m_Dirty ? kDirty : 0;
    return kNoError;
}

// Takes over only the cursor and the dirty mark; the other fields of info are ignored, apart from
// the buffer pointer, which must match.
MMRESULT CMmioFile::SetInfo(const IoInfo& info) {
    if ((m_File == nullptr && !m_Memory) || info.pchBuffer != m_Info.pchBuffer) {
        return kErrInvalidArg;
    }
    if ((info.dwFlags & kDirty) != 0) {
        if (!m_Writable || !Within(info.pchNext, m_Info.pchBuffer, m_Info.pchEndWrite)) {
            return kErrInvalidArg;
        }
        m_Info.pchNext = info.pchNext;
        // Bytes the caller stored directly count as valid up to its cursor, so that Flush writes
        // them.
        m_Info.pchEndRead = std::max(m_Info.pchEndRead, m_Info.pchNext);
        m_Dirty = true;
        return kNoError;
    }
    // Without kDirty the cursor may not pass the valid bytes. An earlier dirty mark stays set, so
    // pending writes are not lost.
    if (!Within(info.pchNext, m_Info.pchBuffer, m_Info.pchEndRead)) {
        return kErrInvalidArg;
    }
    m_Info.pchNext = info.pchNext;
    return kNoError;
}

// Moves the window to the caller's cursor and returns the new pointers: a full 8192-byte buffer at
// offset 0 becomes an empty one at 8192 for writing. If SetInfo refuses, info stays as it was. A
// memory block has no further window, so pchNext equal to pchEndRead means its end.
MMRESULT CMmioFile::Advance(IoInfo& info, std::uint32_t flags) {
    if (flags != kRead && flags != kWrite) {
        return kErrInvalidArg;
    }
    if (const MMRESULT result = SetInfo(info); result != kNoError) {
        return result;
    }
    MMRESULT result = kNoError;
    if (flags == kWrite && !m_Writable) {
        result = kErrCannotWrite;
    } else if (!m_Memory && !MoveBuffer(Tell(), flags == kRead)) {
        result = flags == kRead ? kErrCannotRead : kErrCannotWrite;
    } else if (flags == kWrite && m_Info.pchNext == m_Info.pchEndWrite) {
        result = kErrCannotExpand;
    }
    GetInfo(info);
    return result;
}

} // namespace mmio
