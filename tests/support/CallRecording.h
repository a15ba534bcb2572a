#pragma once
// A call recording for the key masker's tests: speech (espeak-ng's voice, or synthesised notes
// where it is missing) with key sequences keyed between the phrases, over a faint line noise.
// In stereo the keys sound on one party's channel and leak faintly into the other's, which
// talks on its own.
#include "tests/support/DtmfSignal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavix::test {

struct CallRecording {
    std::uint32_t rate = 8000;
    int channels = 1;
    std::vector<std::int16_t> frames; // interleaved
    std::string keys;                 // every key keyed, in order
    std::vector<ToneSpan> tones;      // the frames of each key's tone
    int keyChannel = 0;               // the channel that carries the keys (0-based)
    double keySeconds() const;        // the tones' total length
};

// channels 1 or 2; longKeyMs: the length of the last key (a key held down).
CallRecording MakeCallRecording(int channels, std::uint32_t rate = 8000, double longKeyMs = 400.0);

// One channel of interleaved frames.
std::vector<std::int16_t> Channel(const std::vector<std::int16_t>& frames, int channels, int c);

} // namespace quavix::test
