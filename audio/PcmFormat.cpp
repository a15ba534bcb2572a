/*
 * Works out the dependent fields of a PCM wave format from rate, channels and bits.
 */
#include "audio/PcmFormat.h"

CPcmFormat::CPcmFormat() : WAVEFORMATEX{} {
    Set(44100, 2, 16);
}

void CPcmFormat::Set(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    wFormatTag = WAVE_FORMAT_PCM;
    nChannels = channels;
    nSamplesPerSec = rate;
    wBitsPerSample = bits;
    // With 16 bits and 2 channels this is (16 / 8) * 2 = 4 bytes.
    nBlockAlign = static_cast<std::uint16_t>((bits / 8) * channels);
    nAvgBytesPerSec = static_cast<std::uint32_t>(nBlockAlign) * rate;
    cbSize = 0;
}
