#pragma once
// Plain 8- and 16-bit PCM WAV through the project's own wave-file reader, so that these files
// reach the detector exactly as they always have. 8-bit samples widen as (v - 128) * 256.
//
// Threads: one thread at a time; no lock.
#include "soundfile/SoundSource.h"
#include "wavefile/WaveFile.h"

#include <memory>
#include <vector>

class CWaveFileSource : public ISoundSource {
public:
    // Whether the reader takes this format: PCM, 8 or 16 bits, block alignment to match, any
    // channel count. Any thread.
    static bool Takes(const WAVEFORMATEX& format);
    // A file already opened for reading whose format Takes.
    explicit CWaveFileSource(std::unique_ptr<CWaveFile> file);

    std::uint32_t Rate() const override { return m_Format.nSamplesPerSec; }
    int Channels() const override { return m_Format.nChannels; }
    std::uint64_t FrameTotal() const override { return m_Total; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override;
    std::string Error() const override { return m_Error; }
    std::string Describe() const override;

private:
    std::unique_ptr<CWaveFile> m_File;
    WAVEFORMATEX m_Format{};
    std::uint64_t m_Total = 0;
    std::vector<std::uint8_t> m_Bytes;
    std::string m_Error;
};
