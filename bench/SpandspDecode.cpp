// bench_spandsp_decode FILE.wav: decodes an 8 kHz mono 16-bit wave file with spandsp's DTMF
// receiver and prints the keys, one line: the other side of the end-to-end speed comparison.
// Reads the file the same way quavix-decode does (CWaveFile, large blocks).
#include "wavefile/WaveFile.h"

#include <spandsp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void OnDigits(void* user, const char* digits, int len) {
    static_cast<std::string*>(user)->append(digits, static_cast<std::size_t>(len));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_spandsp_decode FILE.wav (8000 Hz, mono, 16 bits)\n");
        return 2;
    }
    CWaveFile file;
    if (FAILED(file.Open(argv[1], nullptr, 1))) {
        std::fprintf(stderr, "bench_spandsp_decode: %s: cannot open\n", argv[1]);
        return 2;
    }
    const WAVEFORMATEX* format = file.GetFormat();
    if (format->nSamplesPerSec != 8000 || format->nChannels != 1 || format->wBitsPerSample != 16) {
        std::fprintf(stderr, "bench_spandsp_decode: %s: not 8000 Hz mono 16-bit\n", argv[1]);
        return 2;
    }
    std::string keys;
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, OnDigits, &keys);
    std::vector<std::int16_t> block(1 << 19);
    std::uint32_t left = file.GetSize();
    while (left >= 2) {
        std::uint32_t read = 0;
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(left, block.size() * 2));
        if (FAILED(file.Read(reinterpret_cast<std::uint8_t*>(block.data()), want, &read, false)) ||
            read == 0) {
            break;
        }
        dtmf_rx(rx, block.data(), static_cast<int>(read / 2));
        left -= read;
    }
    dtmf_rx_free(rx);
    std::printf("%s\n", keys.c_str());
    return 0;
}
