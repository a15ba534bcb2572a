#include "soundfile/WaveFileSource.h"

#include <cstring>

bool CWaveFileSource::Takes(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nChannels >= 1 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

CWaveFileSource::CWaveFileSource(std::unique_ptr<CWaveFile> file) : m_File(std::move(file)) {
    m_Format = *m_File->GetFormat();
    m_Total = m_File->GetSize() / m_Format.nBlockAlign;
}

std::size_t CWaveFileSource::Read(std::int16_t* samples, std::size_t frames) {
    const std::size_t frameBytes = m_Format.nBlockAlign;
    m_Bytes.resize(frames * frameBytes);
    std::uint32_t got = 0;
    // The reader fills what the data chunk lacks with silence: only the bytes it read count.
    if (FAILED(m_File->Read(m_Bytes.data(), static_cast<std::uint32_t>(m_Bytes.size()), &got, false))) {
        m_Error = "read error";
        return 0;
    }
    const std::size_t whole = got / frameBytes; // a frame cut at the end is dropped
    const std::size_t count = whole * static_cast<std::size_t>(m_Format.nChannels);
    if (m_Format.wBitsPerSample == 16) {
        std::memcpy(samples, m_Bytes.data(), count * 2); // little-endian hosts, as the detector
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<std::int16_t>((m_Bytes[i] - 128) * 256);
        }
    }
    return whole;
}

std::string CWaveFileSource::Describe() const {
    return "WAV, " + std::to_string(m_Format.wBitsPerSample) + "-bit PCM";
}
