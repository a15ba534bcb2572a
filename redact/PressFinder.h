#pragma once
// The key validator on every channel of a sound on its own: a key on one party's channel is
// found there even while the other party talks, and a key leaking into the other channel is
// found there too. Each channel goes to the validator exactly as quavix-decode --each-channel
// feeds it, so both find the same presses.
//
// Threads: one thread at a time; no lock. Take allocates nothing once the first block of the
// largest size has been taken.
#include "detector/KeyValidator.h"

#include <cstdint>
#include <memory>
#include <vector>

// Channel c of count interleaved frames as both sides of stereo frames, in stereo (grown as
// needed): one channel as the detector and the validator take a sound. Any thread.
const std::int16_t* ChannelAsStereo(const std::int16_t* frames, std::size_t count, std::size_t channels,
                                    std::size_t c, std::vector<std::int16_t>& stereo);

class CPressFinder {
public:
    // A validator per channel: more than kMaxChannels (wavefile/ChannelLimit.h) throw
    // std::length_error before any is made.
    CPressFinder(int channels, std::uint32_t rate);
    ~CPressFinder();
    CPressFinder(const CPressFinder&) = delete;
    CPressFinder& operator=(const CPressFinder&) = delete;

    // Interleaved 16-bit frames following the ones taken before.
    void Take(const std::int16_t* frames, std::size_t count);
    // The end of the sound: a press still sounding is reported.
    void Finish();

    int Channels() const { return static_cast<int>(m_Lanes.size()); }
    // The presses of channel c (0-based) so far, in time order.
    const std::vector<CKeyPress>& Presses(int c) const;
    // Every channel's presses so far.
    std::size_t PressCount() const;
    // At most how many frames after a tone's end a press is reported (CKeyValidator's).
    std::uint64_t LatencyFrames() const;
    // A press of channel c in progress (see CKeyValidator::PendingPress).
    int PendingPress(int c, std::uint64_t& first, std::uint64_t& end) const;

private:
    struct Lane;
    std::vector<std::unique_ptr<Lane>> m_Lanes;
    std::vector<std::int16_t> m_Stereo;
};
