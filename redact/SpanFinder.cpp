/*
 * Reads a sound once, block by block, and turns the marks of the key watch into spans. Watch
 * collects the marks while the level track, when noise is wanted, sees the same samples; only
 * after the last block, when the length is known, does FindSpans plan the marks into reported and
 * masked spans. CountKeysLeft is a separate pass over a file that uses the press finder alone, so
 * suspects do not count there. Failures travel as text, an empty string meaning success.
 */
#include "redact/SpanFinder.h"

#include "redact/LevelTrack.h"
#include "redact/KeyWatch.h"
#include "redact/PressFinder.h"
#include "redact/SpanPlan.h"
#include "soundfile/SoundFileOpen.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr std::size_t kBlockFrames = 16384;
constexpr std::uint32_t kMinRate = 4000; // the validator's range
constexpr std::uint32_t kMaxRate = 384000;

std::string CheckSource(const ISoundSource& source) {
    if (source.Rate() < kMinRate || source.Rate() > kMaxRate) {
        // The limits are written out in the text, so a change to kMinRate or kMaxRate has to be
        // repeated here.
        return "unsupported sample rate " + std::to_string(source.Rate()) + " Hz (4000 to 384000 Hz only)";
    }
    return {};
}

// Reads the whole source into the finder (and the level track, when given).
std::string Feed(ISoundSource& source, CPressFinder& finder, CLevelTrack* levels, std::uint64_t& frames) {
    std::vector<std::int16_t> block(kBlockFrames * static_cast<std::size_t>(source.Channels()));
    frames = 0;
    // Read counts frames, not samples. 0 ends the loop at the end of the sound and on a failure
    // alike; Error() below tells the two apart.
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

// Reads the whole source into the watch, keeping its marks (and the levels, when given). A
// suspect that overlaps the channel's last suspect (one growing as it sounds) extends it.
std::string Watch(ISoundSource& source, CKeyWatch& watch, CLevelTrack* levels, std::vector<PlannedMark>& marks) {
    std::vector<std::int16_t> block(kBlockFrames * static_cast<std::size_t>(source.Channels()));
    // For each channel, the index in marks of its latest suspect, SIZE_MAX for none. An index
    // stays valid when marks grows and reallocates; a pointer would not.
    std::vector<std::size_t> lastSuspect(static_cast<std::size_t>(source.Channels()), SIZE_MAX);
    const CKeyWatch::Sink keep = [&](const KeyMark& mark) {
        std::size_t& last = lastSuspect[static_cast<std::size_t>(mark.channel)];
        // Touching counts as overlapping: suspects [100, 200) and [200, 260) become [100, 260). A
        // press kept in between does not reset last, so a growing suspect still extends its own
        // entry.
        if (mark.press == nullptr && last != SIZE_MAX && mark.start <= marks[last].end &&
            marks[last].start <= mark.end) {
            marks[last].start = std::min(marks[last].start, mark.start);
            marks[last].end = std::max(marks[last].end, mark.end);
            return;
        }
        if (mark.press == nullptr) {
            last = marks.size();
        }
        marks.push_back(KeepMark(mark));
    };
    while (const std::size_t got = source.Read(block.data(), kBlockFrames)) {
        watch.Take(block.data(), got, keep);
        if (levels != nullptr) {
            levels->Take(block.data(), got);
        }
    }
    // Finish may still hand over marks, so it gets the same sink.
    watch.Finish(keep);
    return source.Error();
}

} // namespace

// found must come in freshly constructed: pressSeconds, suspects and masks are added to, not set.
// After a failure it may be partly filled.
std::string FindSpans(ISoundSource& source, const RedactSettings& settings, FoundSpans& found) {
    if (std::string reason = CheckSource(source); !reason.empty()) {
        return reason;
    }
    found.rate = source.Rate();
    found.channels = source.Channels();
    // Nothing later drops suspects when the trim hook is set, so this flag has to keep them out.
    CKeyWatch watch(found.channels, found.rate, settings.trimMs <= 0);
    CLevelTrack levels(found.channels, found.rate); // kept only for the noise fill
    const bool noise = settings.fill == RedactFill::Noise;
    std::vector<PlannedMark> marks;
    if (std::string reason = Watch(source, watch, noise ? &levels : nullptr, marks); !reason.empty()) {
        return reason;
    }
    found.frames = watch.Frames();
    for (int c = 0; c < found.channels; ++c) {
        for (const CKeyPress& p : watch.Presses(c)) {
            found.pressSeconds += static_cast<double>(p.endFrame - p.startFrame) / found.rate;
        }
    }
    found.presses = watch.PressCount();
    // The report: the validated presses' spans alone, as exact as the validator; the mask: every
    // mark, a joined span without a press being a suspect.
    std::vector<PlannedMark> presses;
    std::copy_if(marks.begin(), marks.end(), std::back_inserter(presses),
                 [](const PlannedMark& m) { return m.press.has_value(); });
    found.spans = PlanSpans(presses, settings, found.rate, found.frames);
    // Planned separately so that a suspect cannot stretch a reported span: a press span 1000 to
    // 2000 and a suspect span 1900 to 2300 are masked as 1000 to 2300 but reported as 1000 to
    // 2000.
    found.masked = PlanSpans(marks, settings, found.rate, found.frames);
    for (const RedactSpan& span : found.masked) {
        MaskSpan mask{span.startFrame, span.endFrame, span.channel, {}};
        if (noise) {
            for (int c = 0; c < found.channels; ++c) {
                // One level for every channel, even when the span masks a single one, because
                // FillValue looks it up by channel number.
                mask.noiseRms.push_back(levels.BackgroundRms(c, span.startFrame));
            }
        }
        found.masks.push_back(std::move(mask));
        found.suspects += span.suspect ? 1 : 0;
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
    // Set only on success; after an error the caller's value is unchanged.
    keys = finder.PressCount();
    return {};
}
