#pragma once
// The presses in a stream of interleaved samples of any width GStreamer hands an audio filter,
// found by the same decoder as quavix-decode and the Python package: every sample made 16-bit
// as the sound-file readers make it, then the channels together (mono as it is, stereo mixed
// left + right as quavix-decode mixes it, more channels averaged into one) or each on its own.
//
// Threads: one thread at a time (the streaming thread); no lock. No GStreamer here.
#include "detector/PressDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class WatchFormat { S16, S32, F32, F64 };

// A decoder's event with the channel it came from: 0 the channels together, 1, 2, ... one alone.
struct WatchedEvent {
    PressEvent event;
    int channel = 0;
};

struct WatchSettings {
    PressRule rule = PressRule::Validated;
    bool eachChannel = false;
    bool beginnings = false; // a press's beginning, and a beginning refused, among the events
};

class CKeyWatcher {
public:
    // Throws std::invalid_argument with a one-line reason for a rate or channel count the
    // decoder does not take.
    CKeyWatcher(WatchFormat format, int channels, std::uint32_t rate, const WatchSettings& settings);
    ~CKeyWatcher();
    CKeyWatcher(const CKeyWatcher&) = delete;
    CKeyWatcher& operator=(const CKeyWatcher&) = delete;

    // frames interleaved frames of the format (host byte order).
    void Take(const void* samples, std::size_t frames);
    // The end of the stream: a press still sounding ends at its last frame. Once.
    void Finish();
    // What the decoders learnt since the last call: each channel's events in its order, the
    // channels merged by the frame at which each event was known.
    std::vector<WatchedEvent> TakeEvents();

    std::uint64_t Frames() const { return m_Frames; }
    std::uint32_t Rate() const { return m_Rate; }

private:
    void ToSample16(const void* samples, std::size_t values);
    void Average(std::size_t frames);

    WatchFormat m_Format;
    int m_Channels;
    std::uint32_t m_Rate;
    bool m_EachChannel;
    bool m_Averaged; // more than two channels together
    std::uint64_t m_Frames = 0;
    std::vector<std::unique_ptr<CPressDecoder>> m_Lanes;
    std::vector<std::int16_t> m_Samples; // one step of frames made 16-bit
    std::vector<std::int16_t> m_Mixed;   // the same frames averaged to one channel
};
