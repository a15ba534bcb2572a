#include "soundfile/WaveFileSource.h"

#include "soundfile/RawSource.h"
#include "wavefile/ChannelLimit.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint16_t kFormatAlaw = 6;
constexpr std::uint16_t kFormatMulaw = 7;

using WideningTable = std::array<std::int16_t, 256>;

template <typename F>
WideningTable MakeTable(F widen) {
    WideningTable table{};
    for (int code = 0; code < 256; ++code) {
        table[static_cast<std::size_t>(code)] = widen(static_cast<std::uint8_t>(code));
    }
    return table;
}

// One lookup per sample rather than decoding each code anew.
const std::int16_t* WideningFor(std::uint16_t tag) {
    static const WideningTable unsignedPcm =
        MakeTable([](std::uint8_t v) { return static_cast<std::int16_t>((v - 128) * 256); });
    static const WideningTable mulaw = MakeTable(MulawToLinear);
    static const WideningTable alaw = MakeTable(AlawToLinear);
    switch (tag) {
    case WAVE_FORMAT_PCM:
        return unsignedPcm.data();
    case kFormatMulaw:
        return mulaw.data();
    case kFormatAlaw:
        return alaw.data();
    default:
        return nullptr;
    }
}

} // namespace

bool CWaveFileSource::Takes(const WAVEFORMATEX& f) {
    const bool pcm = f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
    const bool g711 = (f.wFormatTag == kFormatMulaw || f.wFormatTag == kFormatAlaw) && f.wBitsPerSample == 8;
    return (pcm || g711) && f.nChannels >= 1 && f.nChannels <= kMaxChannels &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

CWaveFileSource::CWaveFileSource(std::unique_ptr<CWaveFile> file) : m_File(std::move(file)) {
    m_Format = *m_File->GetFormat();
    m_Total = m_File->GetSize() / m_Format.nBlockAlign;
    if (m_Format.wBitsPerSample == 8) {
        m_Widen = WideningFor(m_Format.wFormatTag);
    }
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
    if (m_Widen == nullptr) {
        std::memcpy(samples, m_Bytes.data(), count * 2); // little-endian hosts, as the detector
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = m_Widen[m_Bytes[i]];
        }
    }
    return whole;
}

std::string CWaveFileSource::Describe() const {
    switch (m_Format.wFormatTag) {
    case kFormatMulaw:
        return "WAV, mu-law";
    case kFormatAlaw:
        return "WAV, A-law";
    default:
        return "WAV, " + std::to_string(m_Format.wBitsPerSample) + "-bit PCM";
    }
}
