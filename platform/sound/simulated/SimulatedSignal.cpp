/*
 * Synthesizes two-tone key signals as PCM frames. Generate asks NextSample for one value per frame
 * and has WriteSample encode it into each channel. The frame counter carries over between calls,
 * so consecutive blocks join without a gap, and one thread at a time may generate.
 */
#include "platform/sound/simulated/SimulatedSignal.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// The index gives both tones: index / 4 is the row and index % 4 the column. Key 5 has index 5, so
// it gets 770 and 1336 Hz.
constexpr const char* kKeyLayout = "123A456B789C*0#D";
constexpr double kRowTones[] = {697.0, 770.0, 852.0, 941.0};
constexpr double kColumnTones[] = {1209.0, 1336.0, 1477.0, 1633.0};

int KeyIndex(char key) {
    const char* found = std::strchr(kKeyLayout, key);
    // strchr also finds the terminating zero, so that character is ruled out separately.
    return key != '\0' && found != nullptr ? static_cast<int>(found - kKeyLayout) : -1;
}

} // namespace

CSimulatedSignal::CSimulatedSignal(const WAVEFORMATEX& format, const std::string& keys) : m_Format(format) {
    for (char key : keys) {
        if (KeyIndex(key) >= 0) {
            m_Keys += key;
        }
    }
}

double CSimulatedSignal::NextSample() {
    const std::uint64_t frame = m_Frame++;
    if (m_Keys.empty() || m_Format.nSamplesPerSec == 0) {
        return 0.0;
    }
    const double rate = m_Format.nSamplesPerSec;
    const auto toneFrames = static_cast<std::uint64_t>(kToneSeconds * rate);
    const auto slotFrames = toneFrames + static_cast<std::uint64_t>(kPauseSeconds * rate);
    // At 8000 Hz a tone lasts 960 frames and a slot 1920. With keys "123A", frame 2000 is frame 80
    // of slot 1, so key 2 sounds.
    const std::uint64_t inSlot = frame % slotFrames;
    if (inSlot >= toneFrames) {
        return 0.0;
    }
    const int key = KeyIndex(m_Keys[(frame / slotFrames) % m_Keys.size()]);
    const double t = static_cast<double>(frame) / rate;
    const double row = std::sin(2.0 * std::numbers::pi * kRowTones[key / 4] * t);
    const double column = std::sin(2.0 * std::numbers::pi * kColumnTones[key % 4] * t);
    // The two tones together peak at no more than 0.6 of full scale, so WriteSample needs no
    // clipping.
    return kToneLevel * (row + column);
}

void CSimulatedSignal::WriteSample(std::uint8_t* out, std::uint32_t bytes, double value) const {
    if (m_Format.wFormatTag != WAVE_FORMAT_PCM || bytes < 1 || bytes > 4 ||
        bytes * 8 != m_Format.wBitsPerSample) {
        std::memset(out, 0, bytes);
        return;
    }
    if (bytes == 1) {
        // 8-bit PCM is unsigned around 128: 0.6 becomes 76 + 128 = 204.
        out[0] = static_cast<std::uint8_t>(std::lround(value * 127.0) + 128);
        return;
    }
    // Largest positive value of the sample size, 32767 for 2 bytes.
    const double full = std::ldexp(1.0, static_cast<int>(8 * bytes - 1)) - 1.0;
    const auto sample = static_cast<std::int64_t>(std::llround(value * full));
    for (std::uint32_t i = 0; i < bytes; ++i) {
        // Low byte first. The unsigned cast keeps the two's complement bits, so -2 in 16 bits is
        // written as FE FF.
        out[i] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(sample) >> (8 * i)) & 0xFF);
    }
}

void CSimulatedSignal::Generate(std::uint8_t* out, std::uint32_t bytes) {
    const std::uint32_t frameBytes = m_Format.nBlockAlign;
    const std::uint32_t sampleBytes = m_Format.nChannels != 0 ? frameBytes / m_Format.nChannels : 0;
    if (frameBytes == 0 || sampleBytes == 0) {
        std::memset(out, 0, bytes);
        return;
    }
    std::uint32_t done = 0;
    for (; done + frameBytes <= bytes; done += frameBytes) {
        const double value = NextSample();
        for (std::uint32_t channel = 0; channel < m_Format.nChannels; ++channel) {
            WriteSample(out + done + channel * sampleBytes, sampleBytes, value);
        }
    }
    // A remainder shorter than a frame is zeroed: 10 bytes with 4-byte frames hold two frames and
    // 2 zero bytes.
    std::memset(out + done, 0, bytes - done);
}
