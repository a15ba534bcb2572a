#pragma once
// Records, flags and result codes of the buffered RIFF file I/O (CMmioFile). The names follow
// the multimedia file I/O service this layer stands in for; they live in namespace mmio so that
// they never meet that service's own macros where its headers are present.
#include <cstdint>

namespace mmio {

using FOURCC = std::uint32_t;
using MMRESULT = std::uint32_t;

// Four characters as they stand in the file, read as a little-endian 32-bit number.
constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<std::uint8_t>(a)) |
           (static_cast<FOURCC>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<std::uint8_t>(d)) << 24);
}

inline constexpr FOURCC kRiff = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr FOURCC kList = MakeFourCC('L', 'I', 'S', 'T');
inline constexpr FOURCC kDosIo = MakeFourCC('D', 'O', 'S', ' ');
inline constexpr FOURCC kMemIo = MakeFourCC('M', 'E', 'M', ' ');

// Open flags (the low two bits are the access).
inline constexpr std::uint32_t kRead = 0x00000000;
inline constexpr std::uint32_t kWrite = 0x00000001;
inline constexpr std::uint32_t kReadWrite = 0x00000002;
inline constexpr std::uint32_t kCreate = 0x00001000;
inline constexpr std::uint32_t kAllocBuf = 0x00010000;
// Descend / create-chunk flags.
inline constexpr std::uint32_t kFindChunk = 0x0010;
inline constexpr std::uint32_t kCreateRiff = 0x0020;
inline constexpr std::uint32_t kCreateList = 0x0040;
// In IoInfo::dwFlags: the buffer holds bytes not yet written out.
// In ChunkInfo::dwFlags: the chunk was created here, so leaving it corrects its size.
inline constexpr std::uint32_t kDirty = 0x10000000;

// Result codes; 0 is success.
inline constexpr MMRESULT kNoError = 0;
inline constexpr MMRESULT kErrCannotRead = 261;
inline constexpr MMRESULT kErrCannotWrite = 262;
inline constexpr MMRESULT kErrCannotSeek = 263;
inline constexpr MMRESULT kErrCannotExpand = 264;
inline constexpr MMRESULT kErrChunkNotFound = 265;
inline constexpr MMRESULT kErrInvalidArg = 266;

// I/O buffer size of a file opened from a path. A buffer-full is one system read or write.
inline constexpr std::uint32_t kDefaultBufferSize = 64 * 1024;

// One chunk: its id, its size as stated in the file (or as written), the form type of a RIFF
// or LIST chunk, and the file position of its first data byte (the form type, for RIFF/LIST).
struct ChunkInfo {
    FOURCC ckid = 0;
    std::uint32_t cksize = 0;
    FOURCC fccType = 0;
    std::uint32_t dwDataOffset = 0;
    std::uint32_t dwFlags = 0;
};

// The state of the I/O buffer for direct access: bytes at [pchNext, pchEndRead) can be read,
// bytes at [pchNext, pchEndWrite) can be written (then set kDirty before giving it back).
struct IoInfo {
    std::uint32_t dwFlags = 0;
    FOURCC fccIOProc = 0;
    std::uint8_t* pchBuffer = nullptr;
    std::uint32_t cchBuffer = 0;
    std::uint8_t* pchNext = nullptr;
    std::uint8_t* pchEndRead = nullptr;
    std::uint8_t* pchEndWrite = nullptr;
};

} // namespace mmio
