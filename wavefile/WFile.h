#pragma once
// The sound-file interface. One thread at a time; no lock of its own.
#include "platform/Result.h"
#include "platform/WaveFormat.h"

#include <cstdint>

class CWFile {
public:
    virtual ~CWFile() = default;
    // mode 1 reads (a path, or else a "WAVE"/"WAV" resource of that name); any other writes.
    virtual HRESULT Open(const char* name, const WAVEFORMATEX* format, std::uint32_t mode) = 0;
    // Serves plain sample bytes from the caller's block (which must outlive the use).
    virtual HRESULT OpenFromMemory(const std::uint8_t* data, std::uint32_t size, const WAVEFORMATEX* format,
                                   std::uint32_t mode) = 0;
    virtual HRESULT Close() = 0;
    // Reads up to count bytes; the rest of the buffer is silence. loop: rewind once at the end.
    virtual HRESULT Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read, bool loop) = 0;
    virtual HRESULT Write(std::uint32_t count, const std::uint8_t* source, std::uint32_t* written) = 0;
    virtual std::uint32_t GetSize() { return 0xFFFFFFFF; }
    virtual HRESULT ResetFile() = 0;
    virtual WAVEFORMATEX* GetFormat() { return m_pwfx; }

protected:
    WAVEFORMATEX* m_pwfx = nullptr;
};
