// bench_validator_decode FILE.wav: decodes a 16-bit mono wave file with the key validator
// alone, the way quavix-decode's validated mode feeds it (each sample doubled into a 16-bit
// stereo frame, channel mode 0), and prints the keys, one line: the validator's side of the
// end-to-end speed comparison with spandsp's receiver. Reads as quavix-decode does (CWaveFile,
// large blocks).
#include "detector/KeyValidator.h"
#include "wavefile/WaveFile.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class CKeys : public IKeyPressSink {
public:
    void OnKeyPress(const CKeyPress& press) override { m_Keys += press.key; }
    std::string m_Keys;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_validator_decode FILE.wav (mono, 16 bits)\n");
        return 2;
    }
    CWaveFile file;
    if (FAILED(file.Open(argv[1], nullptr, 1))) {
        std::fprintf(stderr, "bench_validator_decode: %s: cannot open\n", argv[1]);
        return 2;
    }
    const WAVEFORMATEX* format = file.GetFormat();
    if (format->nChannels != 1 || format->wBitsPerSample != 16) {
        std::fprintf(stderr, "bench_validator_decode: %s: not mono 16-bit\n", argv[1]);
        return 2;
    }
    CKeys keys;
    CKeyValidator validator(&keys);
    validator.Restart(format->nSamplesPerSec);
    std::vector<std::int16_t> block(1 << 16);
    std::vector<std::int16_t> stereo(block.size() * 2);
    std::uint32_t left = file.GetSize();
    while (left >= 2) {
        std::uint32_t read = 0;
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(left, block.size() * 2));
        if (FAILED(file.Read(reinterpret_cast<std::uint8_t*>(block.data()), want, &read, false)) || read == 0) {
            break;
        }
        const std::size_t frames = read / 2;
        for (std::size_t i = 0; i < frames; ++i) {
            stereo[2 * i] = stereo[2 * i + 1] = block[i];
        }
        validator.TakeFrames(stereo.data(), frames, 0);
        left -= read;
    }
    validator.Finish();
    std::printf("%s\n", keys.m_Keys.c_str());
    return 0;
}
