#pragma once
// The presses of a sound whose channels were each decoded on its own, as one list in the order
// of their start: a key heard on several channels at once (the same sound on both sides, or a
// caller's key leaking into the agent's channel) is one press, and a press says the channel it
// belongs to where the channels differ. Two parties on two channels then give every key of
// either, while a recording with the same sound on both sides gives what mixing them gave.
//
// A press is handed on once no other channel can still report a press it overlaps, and no
// channel can still report one that starts before it: streams are merged as they are decoded,
// a press late by at most the validator's own latency.
//
// Threads: one thread at a time (the one that feeds the validators); no lock.
#include "detector/KeyPress.h"

#include <cstdint>
#include <limits>
#include <vector>

struct CChannelPress {
    CKeyPress press;
    int channel = 0; // from 1: heard on that channel alone, or far stronger there; 0: alike on several
};

class CChannelPressMerge {
public:
    // A press heard on several channels belongs to the strongest one when it stands this far
    // above every other: a leak into the other party's channel is far weaker, a sound panned
    // between the two sides is not.
    static constexpr double kOwnChannelDb = 6.0;
    // No press in progress on a channel.
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

    // channels decoded at rate, each by a key validator.
    CChannelPressMerge(int channels, std::uint32_t rate);

    // A press of channel c (from 0); each channel's presses come in time order.
    void Add(int c, const CKeyPress& press);
    // The presses settled once every channel has taken frames, in the order of their start
    // (a merged press before a channel's own at the same start, then by channel).
    // pendingFirst[c]: the first frame of the press in progress on channel c, or kNone.
    std::vector<CChannelPress> Take(std::uint64_t frames, const std::vector<std::uint64_t>& pendingFirst);
    // Every press still held: the end of the sound, each validator finished.
    std::vector<CChannelPress> Finish();

private:
    struct Held {
        CKeyPress press;
        int c = 0;
    };
    std::vector<std::size_t> Group(std::size_t first) const;
    bool Settled(const std::vector<std::size_t>& group, std::uint64_t frames,
                 const std::vector<std::uint64_t>& pendingFirst) const;
    CChannelPress Merged(const std::vector<std::size_t>& group) const;

    int m_Channels;
    std::uint64_t m_Latency;  // at most how many frames after a tone's end a validator reports it
    std::vector<Held> m_Held; // in the order of their start
};
