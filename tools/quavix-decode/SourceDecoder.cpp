#include "SourceDecoder.h"

#include "DecodeLane.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Frames read at a time.
constexpr std::size_t kBlockFrames = 16384;
constexpr std::uint32_t kMinRate = 4000;
constexpr std::uint32_t kMaxRate = 384000;

std::string CheckSource(const ISoundSource& source, const DecodeOptions& options) {
    if (source.Rate() < kMinRate || source.Rate() > kMaxRate) {
        return "unsupported sample rate " + std::to_string(source.Rate()) + " Hz (4000 to 384000 Hz only)";
    }
    if (source.Channels() > 2 && !options.eachChannel) {
        return std::to_string(source.Channels()) +
               " channels: quavix-decode mixes mono or stereo only; --each-channel decodes each on its own";
    }
    return {};
}

// Channel c of interleaved frames as the both channels of stereo frames.
void Split(const std::int16_t* in, int channels, int c, std::size_t frames, std::int16_t* stereo) {
    for (std::size_t i = 0; i < frames; ++i) {
        stereo[2 * i] = stereo[2 * i + 1] = in[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    }
}

// Appends the press lines of every lane in the order of their start (channel order for equal starts).
void MergeByStart(std::vector<std::unique_ptr<IDecodeLane>>& lanes, std::string& text) {
    struct Piece {
        std::uint64_t start;
        std::size_t lane;
        std::string_view line;
    };
    std::vector<Piece> pieces;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        const std::string& all = lanes[l]->Output().Text();
        const auto& lines = lanes[l]->Output().Lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t end = i + 1 < lines.size() ? lines[i + 1].begin : all.size();
            pieces.push_back({lines[i].start, l, std::string_view(all).substr(lines[i].begin, end - lines[i].begin)});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.start != b.start ? a.start < b.start : a.lane < b.lane;
    });
    for (const Piece& p : pieces) {
        text.append(p.line);
    }
}

} // namespace

std::string DecodeSource(ISoundSource& source, const DecodeOptions& options, const std::string& label,
                         const std::function<void(std::string&)>& flush, SourceProgress* progress) {
    if (std::string reason = CheckSource(source, options); !reason.empty()) {
        return reason;
    }
    const int channels = source.Channels();
    OutputStyle style{options.events, options.trace, options.json, options.UsesDetector(), false, label, 0};
    std::vector<std::unique_ptr<IDecodeLane>> lanes;
    for (int c = 0; c < (options.eachChannel ? channels : 1); ++c) {
        style.channel = options.eachChannel ? c + 1 : 0;
        lanes.push_back(MakeDecodeLane(options, style, source.Rate(), channels == 1 || options.eachChannel));
    }
    if (progress != nullptr) {
        progress->total = source.FrameTotal();
    }
    std::vector<std::int16_t> block(kBlockFrames * static_cast<std::size_t>(channels));
    std::vector<std::int16_t> stereo(kBlockFrames * 2);
    std::uint64_t frames = 0;
    while (const std::size_t got = source.Read(block.data(), kBlockFrames)) {
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            if (channels == 2 && !options.eachChannel) {
                lanes[l]->Take(block.data(), got); // already the device's layout
                continue;
            }
            Split(block.data(), channels, static_cast<int>(l), got, stereo.data());
            lanes[l]->Take(stereo.data(), got);
        }
        frames += got;
        if (progress != nullptr) {
            progress->frames = frames;
        }
        if (!options.eachChannel) {
            flush(lanes[0]->Output().Text());
        }
    }
    for (auto& lane : lanes) {
        lane->Finish(frames);
    }
    if (options.eachChannel) {
        std::string merged;
        MergeByStart(lanes, merged);
        flush(merged);
    } else {
        flush(lanes[0]->Output().Text());
    }
    return source.Error();
}
