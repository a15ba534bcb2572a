#pragma once
// The key validator: a second, stricter judge beside the detector's own decision. It takes the
// same mono samples as the filter banks (one per frame, full scale 1.0) and reports presses
// with their start, end and tone levels once each is certain.
//
// Threads: everything on the one thread that feeds the samples (the capture thread, or the
// thread decoding a file). Per sample and per block: no allocation, no lock, no logging.
#include "detector/KeyPress.h"

#include <cstddef>
#include <cstdint>

// Receives the validator's presses, on the feeding thread, in time order.
class IKeyPressSink {
public:
    virtual void OnKeyPress(const CKeyPress& press) = 0;

protected:
    ~IKeyPressSink() = default;
};

class CKeyValidator {
public:
    explicit CKeyValidator(IKeyPressSink* sink);

    // Before a stream (allocation allowed here only): the rate in Hz, 4000 to 384000.
    // Forgets any press in progress; frames count from 0 again.
    void Restart(std::uint32_t rate);
    // The samples of consecutive frames, already mixed by the channel mode.
    void TakeSamples(const double* samples, std::size_t count);
    // 16-bit interleaved stereo frames mixed by the channel mode exactly as the detector
    // mixes them (0 left + right, 1 left, 2 right, 3 left - right), divided by 32767.
    void TakeFrames(const void* frames, std::size_t count, std::int32_t channel);
    // End of the stream: a press still sounding is reported with the end of the stream as its end.
    void Finish();

    // Frames taken since Restart.
    std::uint64_t GetFrameCount() const;
    // At most how many frames after a tone's end its press is reported, at the current rate.
    std::uint64_t GetLatencyFrames() const;
};
