#pragma once
// RIFF WAVE files: read from a path, or from a "WAVE"/"WAV" resource of that name when no file
// of that name opens; written with "fmt ", "fact" and "data" chunks; or plain sample bytes
// served from a caller's memory block.
//
// A file is outside input: whatever it holds, the reader fails with a code and a trace line
// rather than read outside its buffers or allocate more than a format record.
//
// Threads: one thread at a time; no lock of its own (the playback device calls it with its
// device mutex held). Failures are reported through QDXTRACE with source "wfile"; a report
// with a box asks the error-box service for it, which never makes a worker thread wait for the
// box (see platform/Trace.h): only on the user-interface thread may the box be shown modally.
#include "platform/riff/MmioFile.h"
#include "wavefile/WFile.h"

#include <memory>

class CWaveFile : public CWFile {
public:
    CWaveFile() = default;
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;
    ~CWaveFile() override; // Close, then releases an owned format record

    // Mode 1 reads; any other mode creates (truncates) the file and writes its header from
    // format. Caller's thread; no lock.
    HRESULT Open(const char* name, const WAVEFORMATEX* format, std::uint32_t mode) override;
    // Keeps the pointers, copies nothing; mode other than 1 gives E_NOTIMPL yet serves reads.
    // Caller's thread; no lock.
    HRESULT OpenFromMemory(const std::uint8_t* data, std::uint32_t size, const WAVEFORMATEX* format,
                           std::uint32_t mode) override;
    // Reading: closes the file. Writing: completes the sizes and the "fact" value, then closes.
    // Caller's thread; no lock.
    HRESULT Close() override;
    // On an object opened for writing: E_FAIL, nothing touched. Caller's thread; no lock.
    HRESULT Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read, bool loop) override;
    // On an object opened for reading: E_FAIL, nothing touched. Caller's thread; no lock.
    HRESULT Write(std::uint32_t count, const std::uint8_t* source, std::uint32_t* written) override;
    // The "data" chunk size of the file last opened for reading. Any thread owning the object.
    std::uint32_t GetSize() override { return m_dwDataSize; }
    // Where the sample bytes of the file last opened for reading begin, in bytes from the start
    // of the file (0 from memory). Any thread owning the object.
    std::uint32_t GetDataOffset() const { return m_ckData.dwDataOffset; }
    // Rewinds to the first sample byte (reading), or starts the "data" chunk (writing, once).
    // Caller's thread; no lock.
    HRESULT ResetFile() override;

private:
    HRESULT ReadMMIO();
    HRESULT WriteMMIO(const WAVEFORMATEX* format);
    HRESULT OpenResource(const char* name);
    HRESULT ReadFormat(const mmio::ChunkInfo& ckIn);
    HRESULT ReadFromMemory(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read);
    HRESULT ReadFromFile(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& taken);
    HRESULT WriteFact(const mmio::ChunkInfo& ckRiff);
    HRESULT CloseWriting();
    void CloseFile();
    void ReleaseFormat();
    std::uint8_t SilenceByte() const;

    std::uint32_t m_dwOpenMode = 0;
    std::unique_ptr<mmio::CMmioFile> m_hmmioFile;
    mmio::ChunkInfo m_ckData;
    mmio::ChunkInfo m_ckWave;
    std::uint32_t m_dwDataSize = 0;
    mmio::IoInfo m_mmioinfoWrite;
    bool m_bFromMemory = false;
    const std::uint8_t* m_pbMemData = nullptr;
    const std::uint8_t* m_pbMemCursor = nullptr;
    std::uint32_t m_cbMemData = 0;
    // The record m_pwfx points to was read from a file or resource and is ours to release.
    bool m_bOwnsFormat = false;
    // The copy of a resource's bytes that the in-memory file reads.
    std::unique_ptr<std::uint8_t[]> m_pResourceCopy;
};
