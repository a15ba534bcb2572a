/*
 * Moves sample bytes between a caller's buffers and a RIFF file by copying straight into or out of
 * the I/O buffer that the mmio layer lends through an IoInfo. Opening for reading runs ReadMMIO
 * for the format, then ResetFile to find the "data" chunk, whose cksize from then on counts the
 * bytes still unread. Opening for writing runs WriteMMIO for the header, then ResetFile to start
 * the "data" chunk; Close must follow to hand the buffer back and complete the sizes.
 * OpenFromMemory sets m_bFromMemory, which diverts Read and ResetFile to the caller's block.
 */
#include "wavefile/WaveFile.h"

#include "platform/Trace.h"
#include "platform/riff/LittleEndian.h"
#include "platform/riff/Resources.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr const char* kSource = "wfile";
constexpr std::uint32_t kModeRead = 1;
constexpr std::uint32_t kPcmRecordBytes = 16; // format tag to bits per sample
// Has to be 18, the 16 PCM bytes plus the 2 of cbSize: it serves both as the record length in the
// file and as the offset of the extra bytes in memory, so WAVEFORMATEX must stay packed.
constexpr std::uint32_t kRecordBytes = sizeof(WAVEFORMATEX);
constexpr std::uint32_t kFactValue = 0; // no sample count is kept
constexpr mmio::FOURCC kWave = mmio::MakeFourCC('W', 'A', 'V', 'E');
constexpr mmio::FOURCC kFmt = mmio::MakeFourCC('f', 'm', 't', ' ');
constexpr mmio::FOURCC kFact = mmio::MakeFourCC('f', 'a', 'c', 't');
constexpr mmio::FOURCC kData = mmio::MakeFourCC('d', 'a', 't', 'a');

// A heap record of 18 + extra bytes, the first 16 taken from the file's bytes.
WAVEFORMATEX* NewRecord(const std::uint8_t (&pcm)[kPcmRecordBytes], std::uint16_t extra) {
    // Allocated as bytes so that the extra format bytes can sit directly behind the struct. They
    // are left unset here; ReadFormat fills them.
    auto* block = new (std::nothrow) std::uint8_t[kRecordBytes + extra];
    if (block == nullptr) {
        return nullptr;
    }
    auto* record = new (block) WAVEFORMATEX{};
    record->wFormatTag = mmio::LoadLe16(pcm);
    record->nChannels = mmio::LoadLe16(pcm + 2);
    record->nSamplesPerSec = mmio::LoadLe32(pcm + 4);
    record->nAvgBytesPerSec = mmio::LoadLe32(pcm + 8);
    record->nBlockAlign = mmio::LoadLe16(pcm + 12);
    record->wBitsPerSample = mmio::LoadLe16(pcm + 14);
    record->cbSize = extra;
    return record;
}

// Must mirror NewRecord, which allocates a byte array: a plain delete of the struct pointer would
// not match it. Null is accepted, as delete[] ignores it.
void DeleteRecord(WAVEFORMATEX* record) {
    delete[] reinterpret_cast<std::uint8_t*>(record);
}

// The record as the file stores it: 16 bytes for PCM, else 18 + extra size.
std::uint32_t StoreRecord(const WAVEFORMATEX& format, std::uint8_t (&out)[kRecordBytes]) {
    // Fields go to fixed little-endian offsets, whatever the byte order of the host. cbSize is
    // stored for PCM too, but the returned length of 16 tells the caller to leave it out of the
    // file.
    mmio::StoreLe16(out, format.wFormatTag);
    mmio::StoreLe16(out + 2, format.nChannels);
    mmio::StoreLe32(out + 4, format.nSamplesPerSec);
    mmio::StoreLe32(out + 8, format.nAvgBytesPerSec);
    mmio::StoreLe16(out + 12, format.nBlockAlign);
    mmio::StoreLe16(out + 14, format.wBitsPerSample);
    mmio::StoreLe16(out + 16, format.cbSize);
    return format.wFormatTag == WAVE_FORMAT_PCM ? kPcmRecordBytes : kRecordBytes;
}

} // namespace

// Completes a file still open for writing if the owner did not call Close, so this can do disk
// work.
CWaveFile::~CWaveFile() {
    // A destructor cannot hand a code on: Close has reported any failure itself.
    static_cast<void>(Close());
    ReleaseFormat();
}

// Deletes the record only when it was read from a file. One lent through OpenFromMemory is merely
// forgotten, since the caller owns it.
void CWaveFile::ReleaseFormat() {
    if (m_bOwnsFormat) {
        DeleteRecord(m_pwfx);
    }
    m_pwfx = nullptr;
    m_bOwnsFormat = false;
}

// The file goes before the resource copy because it may be reading from that block. The write
// state is cleared as well, since its pointers lead into the closed file's buffer.
void CWaveFile::CloseFile() {
    m_hmmioFile.reset();
    m_pResourceCopy.reset();
    m_mmioinfoWrite = mmio::IoInfo{};
}

HRESULT CWaveFile::Open(const char* name, const WAVEFORMATEX* format, std::uint32_t mode) {
    // Recorded before anything can fail: ResetFile, Read, Write and Close all choose their branch
    // by these two members, and clearing m_bFromMemory returns an object that last served memory
    // to file work.
    m_dwOpenMode = mode;
    m_bFromMemory = false;
    if (mode != kModeRead) {
        if (format == nullptr) {
            // Checked before the file is created, so a missing format does not truncate an
            // existing file.
            return E_INVALIDARG; // the header cannot be written without a format
        }
        m_mmioinfoWrite = mmio::IoInfo{};
        m_hmmioFile = mmio::CMmioFile::Open(name, mmio::kAllocBuf | mmio::kCreate | mmio::kReadWrite);
        if (!m_hmmioFile) {
            return QDXTRACE(kSource, E_FAIL, "mmioOpen", true);
        }
        if (const HRESULT hr = WriteMMIO(format); FAILED(hr)) {
            CloseFile();
            return QDXTRACE(kSource, hr, "WriteMMIO", true);
        }
        if (const HRESULT hr = ResetFile(); FAILED(hr)) {
            return QDXTRACE(kSource, hr, "ResetFile", true);
        }
        return S_OK;
    }
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    ReleaseFormat();
    m_pResourceCopy.reset();
    m_hmmioFile = mmio::CMmioFile::Open(name, mmio::kAllocBuf | mmio::kRead);
    if (!m_hmmioFile) {
        if (const HRESULT hr = OpenResource(name); FAILED(hr)) {
            return hr;
        }
    }
    if (const HRESULT hr = ReadMMIO(); FAILED(hr)) {
        CloseFile();
        return QDXTRACE(kSource, hr, "ReadMMIO", false);
    }
    if (const HRESULT hr = ResetFile(); FAILED(hr)) {
        return QDXTRACE(kSource, hr, "ResetFile", true);
    }
    // Kept apart from m_ckData.cksize, which ReadFromFile counts down: after reading 300 of 1000
    // bytes cksize is 700, while GetSize still gives 1000.
    m_dwDataSize = m_ckData.cksize;
    return S_OK;
}

// Finds the resource under type "WAVE", then "WAV", and opens a private copy of its bytes as an
// in-memory file, so that ReadMMIO and ReadFromFile work on it exactly as on a disk file.
HRESULT CWaveFile::OpenResource(const char* name) {
    res::HRSRC found = res::Find(name, "WAVE");
    if (found == nullptr) {
        found = res::Find(name, "WAV");
    }
    if (found == nullptr) {
        return QDXTRACE(kSource, E_FAIL, "FindResource", false);
    }
    const res::HGLOBAL loaded = res::Load(found);
    if (loaded == nullptr) {
        return QDXTRACE(kSource, E_FAIL, "LoadResource", true);
    }
    const std::uint32_t size = res::SizeOf(found);
    if (size == 0) {
        return QDXTRACE(kSource, E_FAIL, "SizeofResource", true);
    }
    const std::uint8_t* bytes = res::Lock(loaded);
    if (bytes == nullptr) {
        return QDXTRACE(kSource, E_FAIL, "LockResource", true);
    }
    m_pResourceCopy.reset(new (std::nothrow) std::uint8_t[size]);
    if (!m_pResourceCopy) {
        return QDXTRACE(kSource, E_FAIL, "new", true);
    }
    std::memcpy(m_pResourceCopy.get(), bytes, size);
    // A failure here shows as the failure of ReadMMIO's first step.
    m_hmmioFile = mmio::CMmioFile::OpenMemory(m_pResourceCopy.get(), size, mmio::kAllocBuf | mmio::kRead);
    return S_OK;
}

HRESULT CWaveFile::ReadMMIO() {
    m_pwfx = nullptr; // an owned record was released by Open
    m_bOwnsFormat = false;
    if (!m_hmmioFile || m_hmmioFile->Descend(m_ckWave, nullptr, 0) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioDescend", true);
    }
    // The descent above has no search flag and enters whatever chunk comes first, so both the
    // chunk id and the form type have to be checked here.
    if (m_ckWave.ckid != mmio::kRiff || m_ckWave.fccType != kWave) {
        return QDXTRACE(kSource, E_FAIL, "mmioFOURCC", false);
    }
    mmio::ChunkInfo ckIn;
    ckIn.ckid = kFmt;
    if (m_hmmioFile->Descend(ckIn, &m_ckWave, mmio::kFindChunk) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioDescend", true);
    }
    // A shorter chunk would let the fixed 16-byte read in ReadFormat run on into the next chunk.
    if (ckIn.cksize < kPcmRecordBytes) {
        return QDXTRACE(kSource, E_FAIL, "sizeof(PCMWAVEFORMAT)", true);
    }
    if (const HRESULT hr = ReadFormat(ckIn); FAILED(hr)) {
        return hr;
    }
    if (m_hmmioFile->Ascend(ckIn) != mmio::kNoError) {
        ReleaseFormat();
        return QDXTRACE(kSource, E_FAIL, "mmioAscend", true);
    }
    return S_OK;
}

// Reads the record of the "fmt " chunk ckIn, positioned at its data, into m_pwfx.
HRESULT CWaveFile::ReadFormat(const mmio::ChunkInfo& ckIn) {
    std::uint8_t pcm[kPcmRecordBytes];
    if (m_hmmioFile->Read(pcm, kPcmRecordBytes) != kPcmRecordBytes) {
        return QDXTRACE(kSource, E_FAIL, "mmioRead", true);
    }
    // For PCM the record ends at 16 bytes: anything further in the chunk is ignored and cbSize
    // becomes 0.
    if (mmio::LoadLe16(pcm) == WAVE_FORMAT_PCM) {
        m_pwfx = NewRecord(pcm, 0);
        if (m_pwfx == nullptr) {
            return QDXTRACE(kSource, E_FAIL, "m_pwfx", true);
        }
        m_bOwnsFormat = true;
        return S_OK;
    }
    // The extra size comes from the file: it is read only when the chunk holds the field, and
    // believed only when the chunk holds that many bytes after it.
    std::uint16_t extra = 0;
    // A chunk of 16 or 17 bytes has no complete size field, so extra stays 0 and the record is
    // accepted without it.
    if (ckIn.cksize >= kRecordBytes) {
        std::uint8_t field[2];
        if (m_hmmioFile->Read(field, 2) != 2) {
            return QDXTRACE(kSource, E_FAIL, "mmioRead", true);
        }
        extra = mmio::LoadLe16(field);
        // The subtraction cannot wrap, because cksize is at least 18 here. A 40-byte chunk allows
        // up to 22 extra bytes. As the field has 16 bits, the allocation below is at most 18 +
        // 65535 = 65553 bytes.
        if (extra > ckIn.cksize - kRecordBytes) {
            return QDXTRACE(kSource, E_FAIL, "mmioRead", true);
        }
    }
    m_pwfx = NewRecord(pcm, extra);
    if (m_pwfx == nullptr) {
        return QDXTRACE(kSource, E_FAIL, "new", true);
    }
    m_bOwnsFormat = true;
    if (m_hmmioFile->Read(reinterpret_cast<std::uint8_t*>(m_pwfx) + kRecordBytes, extra) != extra) {
        ReleaseFormat();
        return QDXTRACE(kSource, E_FAIL, "mmioRead", true);
    }
    return S_OK;
}

HRESULT CWaveFile::ResetFile() {
    if (m_bFromMemory) {
        m_pbMemCursor = m_pbMemData;
        return S_OK;
    }
    if (!m_hmmioFile) {
        return CO_E_NOTINITIALIZED;
    }
    if (m_dwOpenMode == kModeRead) {
        // The data of the RIFF chunk starts with the 4-byte form type, so the search for "data"
        // begins behind it: with RIFF at offset 0 that is 8 + 4 = 12. The sum is made in 64 bits
        // so that a large offset does not wrap.
        if (m_hmmioFile->Seek(std::int64_t{m_ckWave.dwDataOffset} + 4) == -1) {
            return QDXTRACE(kSource, E_FAIL, "mmioSeek", true);
        }
        m_ckData = mmio::ChunkInfo{}; // nothing left to read unless the chunk is found
        m_ckData.ckid = kData;
        if (m_hmmioFile->Descend(m_ckData, &m_ckWave, mmio::kFindChunk) != mmio::kNoError) {
            return QDXTRACE(kSource, E_FAIL, "mmioDescend", true);
        }
        return S_OK;
    }
    // Starts the chunk with size 0; CloseWriting's ascent completes it. After a PCM header the
    // samples begin at byte 56: 12 for RIFF, 24 for "fmt ", 12 for "fact" and 8 for this chunk's
    // own header.
    m_ckData = mmio::ChunkInfo{};
    m_ckData.ckid = kData;
    if (m_hmmioFile->CreateChunk(m_ckData, 0) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioCreateChunk", true);
    }
    // Borrows the I/O buffer: from here Write moves the pointers in m_mmioinfoWrite, and the file
    // does not learn of them until Advance or the SetInfo in CloseWriting.
    if (m_hmmioFile->GetInfo(m_mmioinfoWrite) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioGetInfo", true);
    }
    return S_OK;
}

// 8-bit WAVE samples are unsigned with their midpoint at 0x80; wider PCM samples are signed, so
// their silence is 0. Without a format the answer is 0.
std::uint8_t CWaveFile::SilenceByte() const {
    return m_pwfx != nullptr && m_pwfx->wBitsPerSample == 8 ? 0x80 : 0x00;
}

// Reading from a file fills the whole buffer but reports only real sample bytes. With 100 bytes of
// data, a count of 250 and loop set, it takes 100, rewinds, takes 100 more, pads 50 with silence
// and reports 200.
HRESULT CWaveFile::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read, bool loop) {
    if (m_bFromMemory) {
        return ReadFromMemory(buffer, count, read);
    }
    if (read != nullptr) {
        *read = 0;
    }
    if (buffer == nullptr) {
        return E_INVALIDARG;
    }
    // With no file open the caller still gets a buffer of zeros and S_OK; *read at 0 is what shows
    // that no sample bytes came.
    if (!m_hmmioFile) {
        std::memset(buffer, 0, count);
        return S_OK;
    }
    if (m_dwOpenMode != kModeRead) {
        return E_FAIL; // the write buffer belongs to Write until Close
    }
    std::uint32_t taken = 0;
    if (const HRESULT hr = ReadFromFile(buffer, count, taken); FAILED(hr)) {
        return hr;
    }
    if (loop && taken < count) {
        // Not examined by design: a failed rewind has reported itself, and the inner read then
        // fails or serves silence from where the file stands.
        static_cast<void>(ResetFile());
        std::uint32_t more = 0;
        // Passing false for loop limits the call to one rewind, so an empty "data" chunk cannot
        // recurse without end. The inner call also pads whatever it cannot fill. The qualified
        // name keeps an override in a derived class from being called.
        if (const HRESULT hr = CWaveFile::Read(buffer + taken, count - taken, &more, false); FAILED(hr)) {
            return hr;
        }
        taken += more;
    } else {
        std::memset(buffer + taken, SilenceByte(), count - taken);
    }
    if (read != nullptr) {
        *read = taken;
    }
    return S_OK;
}

HRESULT CWaveFile::ReadFromMemory(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read) {
    if (m_pbMemCursor == nullptr) {
        return CO_E_NOTINITIALIZED;
    }
    if (read != nullptr) {
        *read = 0;
    }
    // The cursor stays between the start and the end of the block, since count is cut to what is
    // left before it advances. At the end the call succeeds with 0 bytes, and a null buffer is
    // then accepted.
    const auto left = static_cast<std::uint32_t>(m_pbMemData + m_cbMemData - m_pbMemCursor);
    count = std::min(count, left);
    if (count != 0 && buffer == nullptr) {
        return E_INVALIDARG;
    }
    if (count != 0) {
        std::memcpy(buffer, m_pbMemCursor, count);
    }
    m_pbMemCursor += count;
    if (read != nullptr) {
        *read = count;
    }
    return S_OK;
}

// Copies up to count sample bytes straight out of the I/O buffer, a contiguous run at a time,
// refilling it once per buffer-full.
HRESULT CWaveFile::ReadFromFile(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& taken) {
    // A local copy of the buffer state: the position moves only in this copy until SetInfo hands
    // it back, so the file must not be used otherwise in between. The caller passes taken as 0.
    mmio::IoInfo mmioinfoIn;
    if (m_hmmioFile->GetInfo(mmioinfoIn) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioGetInfo", true);
    }
    // Limits the read to the "data" chunk, so that chunks behind it are not played as sound: with
    // 1000 bytes unread and a count of 4096, wanted is 1000 and cksize drops to 0. The count is
    // reduced before copying and is not restored if a refill fails.
    const std::uint32_t wanted = std::min(count, m_ckData.cksize);
    m_ckData.cksize -= wanted;
    while (taken < wanted) {
        if (mmioinfoIn.pchNext == mmioinfoIn.pchEndRead) {
            const char* failed = nullptr;
            if (m_hmmioFile->Advance(mmioinfoIn, mmio::kRead) != mmio::kNoError) {
                failed = "mmioAdvance";
            } else if (mmioinfoIn.pchNext == mmioinfoIn.pchEndRead) {
                failed = "mmioinfoIn.pchNext"; // the file ends before its "data" chunk does
            }
            if (failed != nullptr) {
                // Hands back what was taken so far; the read fails with the first failure either way.
                static_cast<void>(m_hmmioFile->SetInfo(mmioinfoIn));
                return QDXTRACE(kSource, E_FAIL, failed, true);
            }
        }
        // Takes the smaller of what is still wanted and what the buffer holds. With 1000 wanted
        // and 300 buffered, the first pass copies 300 and the next one refills the buffer.
        const auto run =
            std::min(wanted - taken, static_cast<std::uint32_t>(mmioinfoIn.pchEndRead - mmioinfoIn.pchNext));
        std::memcpy(buffer + taken, mmioinfoIn.pchNext, run);
        mmioinfoIn.pchNext += run;
        taken += run;
    }
    if (m_hmmioFile->SetInfo(mmioinfoIn) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioSetInfo", true);
    }
    return S_OK;
}

// Copies into the I/O buffer and flushes it each time it fills. *written doubles as the index into
// source, so after a failed flush it tells how many bytes had been taken into the buffer, not how
// many reached the disk.
HRESULT CWaveFile::Write(std::uint32_t count, const std::uint8_t* source, std::uint32_t* written) {
    if (m_bFromMemory) {
        return E_NOTIMPL;
    }
    if (!m_hmmioFile) {
        return CO_E_NOTINITIALIZED;
    }
    if (written == nullptr || source == nullptr) {
        return E_INVALIDARG;
    }
    *written = 0;
    if (m_dwOpenMode == kModeRead) {
        return E_FAIL; // the read state is Read's alone
    }
    while (*written < count) {
        if (m_mmioinfoWrite.pchNext == m_mmioinfoWrite.pchEndWrite) {
            // The bytes were put into the buffer behind the file's back; without this mark Advance
            // would have no sign that they need writing out before the buffer is reused.
            m_mmioinfoWrite.dwFlags |= mmio::kDirty;
            if (m_hmmioFile->Advance(m_mmioinfoWrite, mmio::kWrite) != mmio::kNoError) {
                return QDXTRACE(kSource, E_FAIL, "mmioAdvance", true);
            }
        }
        const auto run = std::min(count - *written, static_cast<std::uint32_t>(m_mmioinfoWrite.pchEndWrite -
                                                                               m_mmioinfoWrite.pchNext));
        std::memcpy(m_mmioinfoWrite.pchNext, source + *written, run);
        m_mmioinfoWrite.pchNext += run;
        *written += run;
    }
    return S_OK;
}

HRESULT CWaveFile::WriteMMIO(const WAVEFORMATEX* format) {
    // Leaves the RIFF chunk open on return, because "data" has yet to be added inside it;
    // CloseWriting ascends from it. m_ckData serves here as scratch for the "fmt " chunk, and
    // ResetFile then sets it up afresh.
    m_ckWave = mmio::ChunkInfo{};
    m_ckWave.fccType = kWave;
    if (m_hmmioFile->CreateChunk(m_ckWave, mmio::kCreateRiff) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioCreateChunk", true);
    }
    m_ckData = mmio::ChunkInfo{};
    m_ckData.ckid = kFmt;
    m_ckData.cksize = kPcmRecordBytes;
    if (m_hmmioFile->CreateChunk(m_ckData, 0) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioCreateChunk", true);
    }
    std::uint8_t head[kRecordBytes];
    const std::uint32_t headBytes = StoreRecord(*format, head);
    // For PCM any cbSize is ignored. For other formats the caller must supply cbSize bytes
    // directly behind the struct: a cbSize of 22 makes a record of 18 + 22 = 40 bytes.
    const std::uint32_t extra = headBytes == kRecordBytes ? format->cbSize : 0;
    const auto* extraBytes = reinterpret_cast<const std::uint8_t*>(format) + kRecordBytes;
    if (m_hmmioFile->Write(head, headBytes) != headBytes || m_hmmioFile->Write(extraBytes, extra) != extra) {
        return QDXTRACE(kSource, E_FAIL, "mmioWrite", true);
    }
    if (m_hmmioFile->Ascend(m_ckData) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioAscend", true);
    }
    mmio::ChunkInfo ckFact;
    ckFact.ckid = kFact;
    if (m_hmmioFile->CreateChunk(ckFact, 0) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioCreateChunk", true);
    }
    // Reserves the four bytes now, so that WriteFact can overwrite them in place once the samples
    // behind them are written.
    std::uint8_t placeholder[4];
    mmio::StoreLe32(placeholder, 0xFFFFFFFF);
    if (m_hmmioFile->Write(placeholder, 4) != 4) {
        return QDXTRACE(kSource, E_FAIL, "mmioWrite", true);
    }
    if (m_hmmioFile->Ascend(ckFact) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioAscend", true);
    }
    return S_OK;
}

// An object that was never opened has mode 0 and so takes the writing path, where the missing file
// gives CO_E_NOTINITIALIZED. A second Close after a completed write ends the same way.
HRESULT CWaveFile::Close() {
    if (m_bFromMemory || m_dwOpenMode == kModeRead) {
        CloseFile();
        return S_OK;
    }
    return CloseWriting();
}

HRESULT CWaveFile::CloseWriting() {
    m_mmioinfoWrite.dwFlags |= mmio::kDirty;
    if (!m_hmmioFile) {
        return CO_E_NOTINITIALIZED;
    }
    // Hands the write position and the dirty mark back before ascending; otherwise the file would
    // not know of the samples Write put in the buffer since the last flush.
    if (m_hmmioFile->SetInfo(m_mmioinfoWrite) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioSetInfo", true);
    }
    // Inner chunk first: the size of the RIFF chunk covers the finished "data" chunk. The
    // short-circuit leaves the RIFF chunk alone if the first ascent fails.
    if (m_hmmioFile->Ascend(m_ckData) != mmio::kNoError || m_hmmioFile->Ascend(m_ckWave) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioAscend", true);
    }
    // Not examined by design: a seek that failed leaves the file elsewhere, and entering the RIFF
    // chunk then fails and is reported.
    static_cast<void>(m_hmmioFile->Seek(0));
    if (m_hmmioFile->Descend(m_ckWave, nullptr, 0) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioDescend", true);
    }
    static_cast<void>(WriteFact(m_ckWave)); // nothing reads the "fact" value: Close goes on without it
    if (m_hmmioFile->Ascend(m_ckWave) != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioAscend", true);
    }
    // The last bytes reach the disk only here: a failure is a failure of Close.
    const mmio::MMRESULT closed = m_hmmioFile->Close();
    // Runs before the result is examined, so the object ends up closed even when the final flush
    // failed.
    CloseFile();
    if (closed != mmio::kNoError) {
        return QDXTRACE(kSource, E_FAIL, "mmioClose", true);
    }
    return S_OK;
}

// Overwrites the "fact" placeholder when there is one. The write and the ascent are not examined
// by design: nothing reads the value.
HRESULT CWaveFile::WriteFact(const mmio::ChunkInfo& ckRiff) {
    mmio::ChunkInfo ckFact;
    ckFact.ckid = kFact;
    if (m_hmmioFile->Descend(ckFact, &ckRiff, mmio::kFindChunk) != mmio::kNoError) {
        // S_FALSE counts as success under FAILED, so it marks an absent chunk without signalling
        // an error.
        return S_FALSE;
    }
    std::uint8_t value[4];
    mmio::StoreLe32(value, kFactValue);
    static_cast<void>(m_hmmioFile->Write(value, 4));
    static_cast<void>(m_hmmioFile->Ascend(ckFact));
    return S_OK;
}

HRESULT CWaveFile::OpenFromMemory(const std::uint8_t* data, std::uint32_t size, const WAVEFORMATEX* format,
                                  std::uint32_t mode) {
    ReleaseFormat();                            // a record read from an earlier file would otherwise be lost
    // m_bOwnsFormat is false after ReleaseFormat, which keeps later releases from deleting this
    // record. The caller must keep it alive as long as GetFormat may be used.
    m_pwfx = const_cast<WAVEFORMATEX*>(format); // stays the caller's; never written through
    m_cbMemData = size;
    m_pbMemData = data;
    m_pbMemCursor = data;
    m_bFromMemory = true;
    return mode != kModeRead ? E_NOTIMPL : S_OK;
}
