#pragma once
// Writing 16-bit PCM through the wave-file writer, other formats through libsndfile, reading
// any sound file into 16-bit PCM for the player, and the private temporary file that a key
// sequence or a converted file is played from. Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writes interleaved 16-bit samples as a RIFF WAVE file (PCM, little-endian). Returns empty on
// success, else the reason in a few words.
std::string WriteWave(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                      const std::vector<std::int16_t>& samples);

// Writes interleaved 16-bit samples in the format the name's extension asks for (a wave file
// for any other name), with the encoding given ("pcm16", "mulaw", "alaw", "float") or the
// container's own. 16-bit PCM wave files go through the wave-file writer. Empty on success.
std::string WriteSound(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                       const std::vector<std::int16_t>& samples, const std::optional<std::string>& encoding);

// Reads a sound file of any format into a 16-bit PCM wave file at target, mono or stereo.
// Empty on success, else the reason in a few words.
std::string ConvertToWave(const std::string& source, const std::string& target);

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
