#include "WaveReaderInput.h"

#include "platform/riff/Resources.h"
#include "wavefile/WaveFile.h"

#include <span>

namespace {

// No file of this name exists, so Open falls through to the resource.
constexpr const char* kName = "\x01quavix-fuzz-input";

// Touches every byte of the format record the reader claims to have, for the sanitizer.
unsigned SumFormat(const WAVEFORMATEX* format) {
    if (format == nullptr) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(format);
    unsigned sum = 0;
    for (std::size_t i = 0; i < sizeof(WAVEFORMATEX) + format->cbSize; ++i) {
        sum += bytes[i];
    }
    return sum;
}

void ReadThrough(CWaveFile& file, std::size_t inputSize, bool loop) {
    static std::uint8_t buffer[4096];
    constexpr std::uint32_t kRuns[] = {4096, 1, 333, 7};
    // Enough reads to pass the end of any data the input can hold, and a few more.
    const std::size_t reads = inputSize / 1000 + 8;
    for (std::size_t i = 0; i < reads; ++i) {
        std::uint32_t read = 0;
        if (FAILED(file.Read(buffer, kRuns[i % 4], &read, loop))) {
            break;
        }
    }
    file.ResetFile();
}

} // namespace

void ReadWaveInput(const std::uint8_t* data, std::size_t size) {
    res::Register(kName, "WAVE", std::span<const std::uint8_t>(data, size));
    {
        CWaveFile file;
        if (SUCCEEDED(file.Open(kName, nullptr, 1))) {
            volatile unsigned sink = SumFormat(file.GetFormat());
            (void)sink;
            ReadThrough(file, size, false);
            ReadThrough(file, size, true);
        }
        file.Close();
    }
    res::Unregister(kName, "WAVE");
}
