// libFuzzer target: quavix-decode --files-from with any list, through the tool's own
// DecodeFiles, two files at a time.
//
// The input is the list itself. The names are looked up in a folder of this process's own that
// holds a few sound files of different formats, a folder, a text file and an empty file; names
// with a slash are skipped, so that nothing outside it (a device that never ends) is read.
// Whatever the list holds, the tool ends with status 0 or 2 and never crashes.
#include "DecodeOptions.h"
#include "StreamDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A short PCM WAV of silence and a 1 kHz square wave, as plain bytes.
std::string SmallWave(std::uint16_t channels, std::uint16_t bits) {
    const std::uint32_t rate = 8000;
    const std::uint32_t frames = 800;
    const std::uint32_t bytes = frames * channels * bits / 8;
    std::string w;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            w.push_back(static_cast<char>(v >> (8 * i)));
        }
    };
    w += "RIFF";
    put(36 + bytes, 4);
    w += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    w += "data";
    put(bytes, 4);
    for (std::uint32_t i = 0; i < frames * channels; ++i) {
        put((i / 4) % 2 != 0 ? 0x2000u : 0xE000u, bits / 8);
    }
    return w;
}

// The folder the names are looked up in, made once per process; the list file's path.
const std::string& ListFile() {
    static const std::string list = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("quavix-files-from-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "folder");
        std::ofstream(dir / "a.wav", std::ios::binary) << SmallWave(1, 16);
        std::ofstream(dir / "b.wav", std::ios::binary) << SmallWave(2, 8);
        std::ofstream(dir / "c.wav", std::ios::binary) << SmallWave(2, 16).substr(0, 60);
        std::ofstream(dir / "text") << "no sound here\n";
        std::ofstream(dir / "empty").flush();
        std::filesystem::current_path(dir);
        return (dir / "list").string();
    }();
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    if (list.find('/') != std::string::npos) {
        return 0;
    }
    const std::string& path = ListFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << list;
    DecodeOptions options;
    std::string error;
    if (!ParseDecodeOptions({"-j", "2", "--json", "--files-from", path}, options, error)) {
        std::abort();
    }
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    std::FILE* const saved = stdout;
    stdout = out;
    const int status = DecodeFiles(options);
    stdout = saved;
    std::fclose(out);
    std::free(text);
    if (status != 0 && status != 2) {
        std::abort();
    }
    return 0;
}
