/*
 * Turns the sample bytes of a WAV into interleaved 16-bit samples, taken either from an opened
 * CWaveFile or from a byte range of a file read as it lies. Both constructors end in TakeFormat,
 * which fixes the frame size, the frame total and the widening table. Read then pulls bytes
 * through ReadBytes into m_Bytes and copies or widens them. The format must be one Takes accepts,
 * since TakeFormat divides by its block alignment unchecked.
 */
#include "soundfile/WaveFileSource.h"

#include "soundfile/RawSource.h"
#include "wavefile/ChannelLimit.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::uint16_t kFormatAlaw = 6;
constexpr std::uint16_t kFormatMulaw = 7;

using WideningTable = std::array<std::int16_t, 256>;

template <typename F>
WideningTable MakeTable(F widen) {
    WideningTable table{};
    // An int counter, since an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; ++code) {
        table[static_cast<std::size_t>(code)] = widen(static_cast<std::uint8_t>(code));
    }
    return table;
}

// One lookup per sample rather than decoding each code anew.
const std::int16_t* WideningFor(std::uint16_t tag) {
    // The tables are built once, on the first call, and live as long as the program, so a source
    // may keep the pointer. Here code 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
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
    // Stereo at 16 bits must have blocks of 2 * 16 / 8 = 4 bytes; the match also rules out a block
    // alignment of 0.
    return (pcm || g711) && f.nChannels >= 1 && f.nChannels <= kMaxChannels &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

CWaveFileSource::CWaveFileSource(std::unique_ptr<CWaveFile> file) : m_File(std::move(file)) {
    TakeFormat(*m_File->GetFormat(), m_File->GetSize());
}

CWaveFileSource::CWaveFileSource(std::unique_ptr<mmio::CMmioFile> range, const WAVEFORMATEX& format,
                                 std::uint64_t bytes)
    : m_Range(std::move(range)), m_RangeLeft(bytes) {
    TakeFormat(format, bytes);
}

std::unique_ptr<CWaveFileSource> CWaveFileSource::OpenRange(const std::string& path, const WAVEFORMATEX& format,
                                                            std::uint64_t offset, std::uint64_t bytes) {
    auto file = mmio::CMmioFile::Open(path.c_str(), mmio::kRead);
    if (!file || file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset)) {
        return nullptr;
    }
    // The constructor is private, out of reach of make_unique.
    return std::unique_ptr<CWaveFileSource>(new CWaveFileSource(std::move(file), format, bytes));
}

void CWaveFileSource::TakeFormat(const WAVEFORMATEX& format, std::uint64_t bytes) {
    m_Format = format;
    m_Format.cbSize = 0;
    m_Total = bytes / m_Format.nBlockAlign;
    // For 16-bit samples m_Widen stays null, which tells Read to copy them unchanged.
    if (m_Format.wBitsPerSample == 8) {
        m_Widen = WideningFor(m_Format.wFormatTag);
    }
}

// Up to count sample bytes into m_Bytes; false on a read error.
bool CWaveFileSource::ReadBytes(std::uint32_t count, std::uint32_t& got) {
    got = 0;
    if (m_File) {
        // The reader fills what the data chunk lacks with silence: only the bytes it read count.
        return SUCCEEDED(m_File->Read(m_Bytes.data(), count, &got, false));
    }
    // Stops at the end of the range, so that whatever follows it in the file is not read as sound.
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, m_RangeLeft));
    const std::int64_t read = m_Range->Read(m_Bytes.data(), want);
    if (read < 0) {
        return false;
    }
    got = static_cast<std::uint32_t>(read);
    // A short read means the file ends before the range does: nothing is left, and later calls ask
    // for 0 bytes.
    m_RangeLeft = read < want ? 0 : m_RangeLeft - want;
    return true;
}

std::size_t CWaveFileSource::Read(std::int16_t* samples, std::size_t frames) {
    const std::size_t frameBytes = m_Format.nBlockAlign;
    m_Bytes.resize(frames * frameBytes);
    std::uint32_t got = 0;
    if (!ReadBytes(static_cast<std::uint32_t>(m_Bytes.size()), got)) {
        m_Error = "read error";
        return 0;
    }
    const std::size_t whole = got / frameBytes; // a frame cut at the end is dropped
    const std::size_t count = whole * static_cast<std::size_t>(m_Format.nChannels);
    if (m_Widen == nullptr) {
        std::memcpy(samples, m_Bytes.data(), count * 2); // little-endian hosts, as the detector
    } else {
        // Each 8-bit code is one sample, so i indexes both buffers.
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
