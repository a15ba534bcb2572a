#include "redact/SpanFinder.h"

#include "redact/LevelTrack.h"
#include "redact/PressFinder.h"
#include "redact/SpanPlan.h"
#include "soundfile/SoundFileOpen.h"

namespace {

constexpr std::size_t kBlockFrames = 16384;
constexpr std::uint32_t kMinRate = 4000; // the validator's range
constexpr std::uint32_t kMaxRate = 384000;

std::string CheckSource(const ISoundSource& source) {
    if (source.Rate() < kMinRate || source.Rate() > kMaxRate) {
        return "unsupported sample rate " + std::to_string(source.Rate()) + " Hz (4000 to 384000 Hz only)";
    }
    return {};
}

// Reads the whole source into the finder (and the level track, when given).
std::string Feed(ISoundSource& source, CPressFinder& finder, CLevelTrack* levels, std::uint64_t& frames) {
    std::vector<std::int16_t> block(kBlockFrames * static_cast<std::size_t>(source.Channels()));
    frames = 0;
    while (const std::size_t got = source.Read(block.data(), kBlockFrames)) {
        finder.Take(block.data(), got);
        if (levels != nullptr) {
            levels->Take(block.data(), got);
        }
        frames += got;
    }
    finder.Finish();
    return source.Error();
}

} // namespace

std::string FindSpans(ISoundSource& source, const RedactSettings& settings, FoundSpans& found) {
    if (std::string reason = CheckSource(source); !reason.empty()) {
        return reason;
    }
    found.rate = source.Rate();
    found.channels = source.Channels();
    CPressFinder finder(found.channels, found.rate);
    CLevelTrack levels(found.channels, found.rate); // kept only for the noise fill
    const bool noise = settings.fill == RedactFill::Noise;
    if (std::string reason = Feed(source, finder, noise ? &levels : nullptr, found.frames); !reason.empty()) {
        return reason;
    }
    std::vector<std::vector<CKeyPress>> presses;
    for (int c = 0; c < found.channels; ++c) {
        presses.push_back(finder.Presses(c));
        for (const CKeyPress& p : presses.back()) {
            found.pressSeconds += static_cast<double>(p.endFrame - p.startFrame) / found.rate;
        }
    }
    found.presses = finder.PressCount();
    found.spans = PlanSpans(presses, settings, found.rate, found.frames);
    for (const RedactSpan& span : found.spans) {
        MaskSpan mask{span.startFrame, span.endFrame, span.channel, {}};
        if (noise) {
            for (int c = 0; c < found.channels; ++c) {
                mask.noiseRms.push_back(levels.BackgroundRms(c, span.startFrame));
            }
        }
        found.masks.push_back(std::move(mask));
    }
    return {};
}

std::string CountKeysLeft(const std::string& path, std::size_t& keys) {
    std::string error;
    auto source = OpenSoundFile(path, error);
    if (source == nullptr) {
        return error;
    }
    if (std::string reason = CheckSource(*source); !reason.empty()) {
        return reason;
    }
    CPressFinder finder(source->Channels(), source->Rate());
    std::uint64_t frames = 0;
    if (std::string reason = Feed(*source, finder, nullptr, frames); !reason.empty()) {
        return reason;
    }
    keys = finder.PressCount();
    return {};
}
