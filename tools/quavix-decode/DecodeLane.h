#pragma once
// One decoder over one stream of 16-bit stereo frames, writing its presses to its output: the
// key validator alone (the default), or the detector with its messages (--raw, --events,
// --trace).
//
// Threads: one thread, the one that feeds the frames; each lane is its own, so files and
// channels decode in parallel without sharing anything.
#include "DecodeDetector.h"
#include "DecodeOptions.h"
#include "DecodeOutput.h"
#include "detector/KeyValidator.h"
#include "detector/LevelOffset.h"

#include <cstdint>
#include <memory>

class IDecodeLane {
public:
    virtual ~IDecodeLane() = default;
    // Interleaved left, right.
    virtual void Take(const std::int16_t* stereo, std::size_t frames) = 0;
    // The end of the stream after frames.
    virtual void Finish(std::uint64_t frames) = 0;
    virtual CDecodeOutput& Output() = 0;
};

// The lane the options ask for, prepared for a stream at rate; mono: the stream's two channels
// are one channel of the input, doubled. For mono the validator takes the one channel whatever
// the channel mode, the detector as the mode says, but left - right as left.
std::unique_ptr<IDecodeLane> MakeDecodeLane(const DecodeOptions& options, OutputStyle style, std::uint32_t rate,
                                            bool mono);
// The key validator on the left and on the right channel of a stereo stream on its own, their
// presses merged (CChannelPressMerge): a key of either party is found while the other talks,
// and a key heard alike on both sides is one press without a channel, as mixing gave it.
std::unique_ptr<IDecodeLane> MakeChannelMergeLane(OutputStyle style, std::uint32_t rate);
// Whether the options decode a source of channels that way: stereo validated presses when no
// --channel mode was given.
bool MergesChannels(const DecodeOptions& options, int channels);
// The output that the detector's trace lines of this thread go to (null: dropped). The lane
// that traces sets it while it lives.
CDecodeOutput*& TraceTarget();
