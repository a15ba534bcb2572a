// libFuzzer target: quavix-decode's path for sound files of any format, libsndfile's readers
// included, and for headed streams on standard input.
//
// An input is one byte of options, then the bytes of a file. Bit 0 of the options: --raw (the
// detector) instead of the validator; bit 1: --each-channel; bit 2: --json; bit 3: the bytes
// come as a headed stream through the pump into libsndfile rather than as a file by name. The
// file is opened, decoded to its end and the output kept, as the tool does: whatever it holds,
// it is read or refused with a reason, never a crash or a hang.
#include "DecodeOptions.h"
#include "SourceDecoder.h"
#include "soundfile/SoundFileOpen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for each input.
const std::string& ScratchFile() {
    static const std::string path = "/tmp/quavix-sound-file-fuzz-" + std::to_string(getpid());
    return path;
}

std::unique_ptr<ISoundSource> Open(const std::uint8_t* bytes, std::size_t size, bool stream, std::FILE*& memory,
                                   std::string& error) {
    if (stream) {
        memory = size != 0 ? fmemopen(const_cast<std::uint8_t*>(bytes), size, "rb") : std::fopen("/dev/null", "rb");
        return memory != nullptr ? OpenSoundStream(memory, error) : nullptr;
    }
    std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
    return OpenSoundFile(ScratchFile(), error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<std::string> args;
    for (const auto& [bit, option] : {std::pair{1, "--raw"}, std::pair{2, "--each-channel"}, std::pair{4, "--json"}}) {
        if ((data[0] & bit) != 0) {
            args.push_back(option);
        }
    }
    args.push_back(ScratchFile());
    DecodeOptions options;
    std::string error;
    if (!ParseDecodeOptions(args, options, error)) {
        std::abort(); // every combination above is a valid command line
    }
    std::FILE* memory = nullptr;
    {
        auto source = Open(data + 1, size - 1, (data[0] & 8) != 0, memory, error);
        if (source != nullptr) {
            std::string output;
            DecodeSource(*source, options, {}, [&](std::string& text) {
                output += text;
                text.clear();
                return true;
            });
        } else if (error.empty()) {
            std::abort(); // a refusal always says why
        }
    }
    if (memory != nullptr) {
        std::fclose(memory);
    }
    return 0;
}
