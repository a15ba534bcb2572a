#include "FileDecoding.h"

#include "soundfile/SoundFileOpen.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Frames read at a time.
constexpr std::size_t kBlockFrames = 16384;

} // namespace

FileDecoding DecodeSoundFile(const std::string& path, int pick, bool eachChannel, PressRule rule) {
    std::string error;
    const std::unique_ptr<ISoundSource> source = OpenSoundFile(path, error);
    if (source == nullptr) {
        throw std::invalid_argument(error);
    }
    const int channels = source->Channels();
    std::vector<std::unique_ptr<CPressDecoder>> decoders;
    if (eachChannel) {
        for (int c = 0; c < channels; ++c) {
            decoders.push_back(std::make_unique<CPressDecoder>(source->Rate(), channels, c, rule));
        }
    } else {
        decoders.push_back(std::make_unique<CPressDecoder>(source->Rate(), channels, pick, rule));
    }
    std::vector<std::int16_t> block(kBlockFrames * static_cast<std::size_t>(channels));
    while (const std::size_t got = source->Read(block.data(), kBlockFrames)) {
        for (auto& decoder : decoders) {
            decoder->Take(block.data(), got);
        }
    }
    if (const std::string failed = source->Error(); !failed.empty()) {
        throw std::invalid_argument(failed);
    }
    FileDecoding result;
    result.rate = source->Rate();
    for (std::size_t c = 0; c < decoders.size(); ++c) {
        decoders[c]->Finish();
        for (const CKeyPress& press : decoders[c]->TakePresses()) {
            result.presses.push_back({press, eachChannel ? static_cast<int>(c) + 1 : 0});
        }
    }
    std::stable_sort(
        result.presses.begin(), result.presses.end(), [](const FilePress& a, const FilePress& b) {
            return a.press.startFrame != b.press.startFrame ? a.press.startFrame < b.press.startFrame
                                                            : a.channel < b.channel;
        });
    return result;
}
