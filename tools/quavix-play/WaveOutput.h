#pragma once
// Writing 16-bit PCM through the wave-file writer, and the private temporary file that a key
// sequence is played from. Main thread.
#include <cstdint>
#include <string>
#include <vector>

// Writes interleaved 16-bit samples as a RIFF WAVE file (PCM, little-endian). Returns empty on
// success, else the reason in a few words.
std::string WriteWave(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                      const std::vector<std::int16_t>& samples);

// A new file of its own in the temporary folder (created exclusively, readable by its owner
// only), removed again when the object goes.
class TempWaveFile {
public:
    TempWaveFile();
    ~TempWaveFile();
    TempWaveFile(const TempWaveFile&) = delete;
    TempWaveFile& operator=(const TempWaveFile&) = delete;

    bool Valid() const { return !m_Path.empty(); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};
