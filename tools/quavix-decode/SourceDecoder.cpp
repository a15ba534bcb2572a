/*
 * Decodes one sound source from its first frame to its last by reading blocks and handing them to
 * one or more lanes, each with its own output. Normally a single lane takes the input and its text
 * is flushed after each block. With eachChannel there is one lane per channel, and their press
 * lines are held until the end, then merged by start. Lanes are finished before their last text is
 * taken, since finishing can still add lines.
 */
#include "SourceDecoder.h"

#include "DecodeLane.h"
#include "detector/SampleRates.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Frames read at a time.
constexpr std::size_t kBlockFrames = 16384;

// Returns the reason for refusing the source, or an empty string. It runs before any lane is made,
// so the code after it can rely on one or two channels unless eachChannel is set.
std::string CheckSource(const ISoundSource& source, const DecodeOptions& options) {
    if (!IsSampleRate(source.Rate())) {
        return "sample rate " + std::to_string(source.Rate()) + " Hz: " + SampleRateRange();
    }
    if (source.Channels() > 2 && !options.eachChannel) {
        return std::to_string(source.Channels()) +
               " channels: quavix-decode mixes mono or stereo only; --each-channel decodes each on its own";
    }
    return {};
}

// Channel c of interleaved frames as the both channels of stereo frames.
void Split(const std::int16_t* in, int channels, int c, std::size_t frames, std::int16_t* stereo) {
    // With 4 channels, channel 2 of frame 5 is sample 5 * 4 + 2 = 22; it is written to both sides
    // of stereo frame 5.
    for (std::size_t i = 0; i < frames; ++i) {
        stereo[2 * i] = stereo[2 * i + 1] = in[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    }
}

// Appends the press lines of every lane in the order of their start (channel order for equal starts).
void MergeByStart(std::vector<std::unique_ptr<IDecodeLane>>& lanes, std::string& text) {
    struct Piece {
        std::uint64_t start;
        std::size_t lane;
        std::string line;
    };
    std::vector<Piece> pieces;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        for (CDecodeOutput::Line& line : lanes[l]->Output().TakeLines()) {
            pieces.push_back({line.start, l, std::move(line.text)});
        }
    }
    // Lines of one lane with equal starts compare as equal, and the stable sort keeps them in the
    // order printed.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.start != b.start ? a.start < b.start : a.lane < b.lane;
    });
    for (const Piece& p : pieces) {
        text += p.line;
    }
}

} // namespace

std::string SourceWarning(const ISoundSource& source, const DecodeOptions& options) {
    // Left and right of mono input are its one channel; left - right would cancel it.
    if (source.Channels() != 1 || options.channel != 3 || options.eachChannel) {
        return {};
    }
    return "--channel 3 has no meaning for mono input: its one channel is decoded";
}

std::string DecodeSource(ISoundSource& source, const DecodeOptions& options, const std::string& label,
                         const OutputFlush& flush, SourceProgress* progress) {
    if (std::string reason = CheckSource(source, options); !reason.empty()) {
        return reason;
    }
    const int channels = source.Channels();
    OutputStyle style{options.events, options.trace, options.json, options.UsesDetector(), false, options.timestamps,
                      label, 0};
    std::vector<std::unique_ptr<IDecodeLane>> lanes;
    const bool merged = MergesChannels(options, channels);
    if (merged) {
        lanes.push_back(MakeChannelMergeLane(style, source.Rate()));
    }
    for (int c = 0; !merged && c < (options.eachChannel ? channels : 1); ++c) {
        // Labels count channels from 1; 0 means that the lines carry no channel.
        style.channel = options.eachChannel ? c + 1 : 0;
        // The last argument is true when both sides of the lane's stereo frames will hold the same
        // single channel.
        lanes.push_back(MakeDecodeLane(options, style, source.Rate(), channels == 1 || options.eachChannel));
    }
    if (progress != nullptr) {
        progress->total = source.FrameTotal();
    }
    std::vector<std::int16_t> block(kBlockFrames * static_cast<std::size_t>(channels));
    std::vector<std::int16_t> stereo(kBlockFrames * 2);
    std::uint64_t frames = 0;
    std::string text;
    // Read gives 0 at the end of the input and also when it fails; source.Error() tells the two
    // apart below.
    while (const std::size_t got = source.Read(block.data(), kBlockFrames)) {
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            if (channels == 2 && !options.eachChannel) {
                lanes[l]->Take(block.data(), got); // already the device's layout
                continue;
            }
            // The lane's index is the channel to pick: mono has only lane 0, and eachChannel makes
            // the lanes in channel order.
            Split(block.data(), channels, static_cast<int>(l), got, stereo.data());
            lanes[l]->Take(stereo.data(), got);
        }
        frames += got;
        if (progress != nullptr) {
            progress->frames = frames;
        }
        // With eachChannel nothing can be printed yet: another lane may still report a press that
        // began earlier.
        if (!options.eachChannel) {
            lanes[0]->Output().TakeText(text);
            // TakeText appends and nothing here clears text, so flush has to empty it, or earlier
            // lines would be written again.
            if (!flush(text)) {
                // The empty reason does not mean success here: the caller has to know from its own
                // flush that writing failed. The lanes stay unfinished and progress->presses is
                // not updated.
                return {};
            }
        }
    }
    for (auto& lane : lanes) {
        lane->Finish(frames);
        if (progress != nullptr) {
            progress->presses += lane->Output().PressCount();
        }
    }
    if (options.eachChannel) {
        MergeByStart(lanes, text);
    } else {
        lanes[0]->Output().TakeText(text);
    }
    flush(text);
    // Returned only after the flush, so presses found before a read error are still printed.
    return source.Error();
}
