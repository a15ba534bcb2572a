/*
 * Turns sound files into lists of key presses. DecodeSoundFile opens one source, feeds every block
 * to one decoder or to one per channel, and then finishes the decoders and either merges their
 * presses or sorts them by start. DecodeSoundFiles runs it over many paths, turning the presses
 * into columns and exceptions into error entries. A decoder must be finished before its presses
 * are taken, since finishing may add the last ones.
 */
#include "FileDecoding.h"

#include "detector/ChannelPressMerge.h"
#include "soundfile/SoundFileOpen.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Frames read at a time.
constexpr std::size_t kBlockFrames = 16384;

// The presses of a stereo file's two channels decoded each on its own, as one list.
std::vector<FilePress> Merged(std::vector<std::unique_ptr<CPressDecoder>>& decoders, std::uint32_t rate) {
    CChannelPressMerge merge(static_cast<int>(decoders.size()), rate);
    for (std::size_t c = 0; c < decoders.size(); ++c) {
        decoders[c]->Finish();
        for (const CKeyPress& press : decoders[c]->TakePresses()) {
            merge.Add(static_cast<int>(c), press);
        }
    }
    std::vector<FilePress> presses;
    for (const CChannelPress& p : merge.Finish()) {
        presses.push_back({p.press, p.channel});
    }
    return presses;
}

} // namespace

FileDecoding DecodeSoundFile(const std::string& path, int pick, bool eachChannel, PressRule rule, bool mix) {
    std::string error;
    const std::unique_ptr<ISoundSource> source = OpenSoundFile(path, error);
    if (source == nullptr) {
        throw FileReadError(error);
    }
    const int channels = source->Channels();
    // A stereo file with pick -1, the validated rule and neither flag set gets two decoders, for
    // channels 0 and 1. With mix, or under another rule, it gets one decoder with pick -1, which
    // mixes both sides.
    const bool merged = channels == 2 && pick < 0 && !eachChannel && !mix && rule == PressRule::Validated;
    std::vector<std::unique_ptr<CPressDecoder>> decoders;
    if (eachChannel || merged) {
        for (int c = 0; c < channels; ++c) {
            // The constructor throws std::invalid_argument for a rate or channel choice it does
            // not accept, before any audio is read.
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
    // Read returns 0 both at the end and on failure, so only this check tells them apart. Throwing
    // here drops the presses of a file read only in part.
    if (const std::string failed = source->Error(); !failed.empty()) {
        throw FileReadError(failed);
    }
    FileDecoding result;
    result.rate = source->Rate();
    if (merged) {
        result.presses = Merged(decoders, result.rate);
        return result;
    }
    for (std::size_t c = 0; c < decoders.size(); ++c) {
        decoders[c]->Finish();
        for (const CKeyPress& press : decoders[c]->TakePresses()) {
            // Reported channels count from 1, so decoder 1 gives channel 2; 0 means that the press
            // belongs to no single channel.
            result.presses.push_back({press, eachChannel ? static_cast<int>(c) + 1 : 0});
        }
    }
    // The decoders' lists were appended one after another, so with several channels they have to
    // be interleaved by start frame.
    std::stable_sort(
        result.presses.begin(), result.presses.end(), [](const FilePress& a, const FilePress& b) {
            return a.press.startFrame != b.press.startFrame ? a.press.startFrame < b.press.startFrame
                                                            : a.channel < b.channel;
        });
    return result;
}

BatchDecoding DecodeSoundFiles(const std::vector<std::string>& paths, bool eachChannel, PressRule rule) {
    BatchDecoding batch;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        // Added before anything can fail, so that perFile keeps one entry per path and a skipped
        // file keeps its 0.
        batch.perFile.push_back(0);
        if (paths[i].find('\0') != std::string::npos) { // the C library would open a shorter name
            batch.errors.emplace_back(index, "a path cannot hold a NUL character");
            continue;
        }
        FileDecoding decoded;
        // The file is decoded completely before any column grows, so a failure leaves no partial
        // rows. The handler also takes a shape the decoder refuses, such as three channels without
        // eachChannel.
        try {
            decoded = DecodeSoundFile(paths[i], -1, eachChannel, rule);
        } catch (const std::exception& e) {
            batch.errors.emplace_back(index, e.what());
            continue;
        }
        const auto rate = static_cast<double>(decoded.rate);
        batch.perFile.back() = static_cast<std::int64_t>(decoded.presses.size());
        // Each press adds one entry to every column, which keeps their indexes aligned. At 8000 Hz
        // a start frame of 4000 becomes 0.5 seconds.
        for (const FilePress& p : decoded.presses) {
            batch.file.push_back(index);
            batch.channel.push_back(p.channel);
            batch.keys.push_back(p.press.key);
            batch.start.push_back(static_cast<double>(p.press.startFrame) / rate);
            batch.end.push_back(static_cast<double>(p.press.endFrame) / rate);
            batch.startFrame.push_back(p.press.startFrame);
            batch.endFrame.push_back(p.press.endFrame);
            batch.rowDbfs.push_back(p.press.rowDbfs);
            batch.colDbfs.push_back(p.press.colDbfs);
        }
    }
    return batch;
}
