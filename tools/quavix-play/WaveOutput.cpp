/*
 * Produces the wave files the player needs, from samples in memory or from a decoded sound file.
 * Failures come back as text, with an empty string for success. ConvertToWave ends in WriteWave,
 * and WriteSound chooses between WriteWave and WriteSoundFile. TempWaveFile supplies only a
 * reserved path, which a writer then fills.
 */
#include "WaveOutput.h"

#include "platform/WaveFormat.h"
#include "soundfile/SoundFileOpen.h"
#include "soundfile/SoundFileWriter.h"
#include "wavefile/WaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {
constexpr std::uint32_t kWriteMode = 2; // any mode but 1 writes
constexpr std::size_t kChunkBytes = 64 * 1024;
} // namespace

std::string WriteWave(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                      const std::vector<std::int16_t>& samples) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    // Two bytes per sample: stereo at 44100 gives a block of 4 and 176400 bytes per second.
    format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.cbSize = 0;

    CWaveFile file;
    if (FAILED(file.Open(path.c_str(), &format, kWriteMode))) {
        return "cannot create the file";
    }
    // Little-endian whatever the host, written in pieces through a reused buffer.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kChunkBytes);
    // The inner loop advances i, so each pass takes up to 32768 samples. With no samples nothing
    // is written and the file is just opened and closed.
    for (std::size_t i = 0; i < samples.size();) {
        bytes.clear();
        for (; i < samples.size() && bytes.size() < kChunkBytes; ++i) {
            const auto v = static_cast<std::uint16_t>(samples[i]);
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        std::uint32_t written = 0;
        // A short write counts as a failure even when the call itself succeeds.
        if (FAILED(file.Write(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &written)) ||
            written != bytes.size()) {
            file.Close();
            return "cannot write the file";
        }
    }
    if (FAILED(file.Close())) {
        return "cannot complete the file";
    }
    return {};
}

std::string WriteSound(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                       const std::vector<std::int16_t>& samples, const std::optional<std::string>& encoding) {
    // The added ".wav" serves only to choose the format. The file is still written at path, so a
    // temporary file without an extension keeps the name its owner will remove.
    const std::string name = HasSoundFileExtension(path) ? path : path + ".wav";
    const auto chosen = encoding ? SoundEncodingByName(*encoding) : std::nullopt;
    std::string error;
    const int format = SoundFileFormatFor(name, chosen, rate, channels, error);
    if (format == 0) {
        return error;
    }
    if (std::filesystem::path(name).extension() == ".wav" && (!chosen || *chosen == SoundEncoding::Pcm16)) {
        return WriteWave(path, rate, channels, samples);
    }
    return WriteSoundFile(path, format, rate, channels, samples);
}

std::string ConvertToWave(const std::string& source, const std::string& target) {
    std::string error;
    auto input = OpenSoundFile(source, error);
    if (input == nullptr) {
        return error.rfind("not a sound file", 0) == 0 ? "not a readable sound file" : error;
    }
    if (input->Channels() > 2) {
        return std::to_string(input->Channels()) + " channels (mono or stereo only)";
    }
    const auto channels = static_cast<std::size_t>(input->Channels());
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> block(4096 * channels);
    // Read counts frames, not samples: 4096 stereo frames fill the block's 8192 values. Zero ends
    // the loop on failure as well as at the end, so Error is asked before the samples are used.
    while (const std::size_t got = input->Read(block.data(), 4096)) {
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
    if (!input->Error().empty()) {
        return input->Error();
    }
    if (samples.empty()) {
        return "no sound in it";
    }
    return WriteWave(target, input->Rate(), static_cast<std::uint16_t>(channels), samples);
}

// Any early return leaves m_Path empty, which makes Valid false and gives the destructor nothing
// to remove.
TempWaveFile::TempWaveFile() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return;
    }
    std::string name = (folder / "quavix-play-XXXXXX").string();
#ifdef _WIN32
    if (_mktemp_s(name.data(), name.size() + 1) != 0) {
        return;
    }
    // _mktemp_s only makes up a name; _O_EXCL makes the creation fail if another process has taken
    // it since.
    const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return;
    }
    _close(fd);
#else
    // mkstemp replaces the X's inside name itself and creates the file in the same step.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return;
    }
    close(fd);
#endif
    m_Path = name;
}

TempWaveFile::~TempWaveFile() {
    if (!m_Path.empty()) {
        std::remove(m_Path.c_str());
    }
}
