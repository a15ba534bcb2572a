#pragma once
// Plain 8- and 16-bit PCM WAV, and G.711 mu-law and A-law WAV, through the project's own
// wave-file reader: PCM reaches the detector exactly as it always has, and telephone
// recordings need neither libsndfile nor its start-up. 8-bit PCM widens as (v - 128) * 256;
// G.711 decodes to the standard 16-bit values, the same as libsndfile gives. A WAV whose sizes
// do not match the file is read as the sample bytes lie (see platform/riff/WaveChunks.h).
//
// Threads: one thread at a time; no lock.
#include "soundfile/SoundSource.h"
#include "platform/riff/MmioFile.h"
#include "wavefile/WaveFile.h"

#include <memory>
#include <vector>

class CWaveFileSource : public ISoundSource {
public:
    // Whether the reader takes this format: PCM of 8 or 16 bits, or 8-bit mu-law or A-law,
    // with the block alignment to match and 1 to kMaxChannels channels. Any thread.
    static bool Takes(const WAVEFORMATEX& format);
    // A file already opened for reading whose format Takes.
    explicit CWaveFileSource(std::unique_ptr<CWaveFile> file);
    // The bytes [offset, offset + bytes) of the file at path as samples of format (one Takes).
    // Null when the file cannot be opened.
    static std::unique_ptr<CWaveFileSource> OpenRange(const std::string& path, const WAVEFORMATEX& format,
                                                      std::uint64_t offset, std::uint64_t bytes);

    std::uint32_t Rate() const override { return m_Format.nSamplesPerSec; }
    int Channels() const override { return m_Format.nChannels; }
    std::uint64_t FrameTotal() const override { return m_Total; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override;
    std::string Error() const override { return m_Error; }
    std::string Describe() const override;

private:
    CWaveFileSource(std::unique_ptr<mmio::CMmioFile> range, const WAVEFORMATEX& format, std::uint64_t bytes);
    void TakeFormat(const WAVEFORMATEX& format, std::uint64_t bytes);
    bool ReadBytes(std::uint32_t count, std::uint32_t& got);

    std::unique_ptr<CWaveFile> m_File;
    std::unique_ptr<mmio::CMmioFile> m_Range; // instead of m_File: bytes read as they lie
    std::uint64_t m_RangeLeft = 0;
    WAVEFORMATEX m_Format{};
    std::uint64_t m_Total = 0;
    const std::int16_t* m_Widen = nullptr; // the 16-bit value of each 8-bit code; null for 16-bit
    std::vector<std::uint8_t> m_Bytes;
    std::string m_Error;
};
