#pragma once
// The detector's own decisions on every channel of a sound on its own: the plain rule that
// quavix-decode --raw prints, with each press's reach in the sound. A press is what
// CDetectorPresses makes of the decisions; since a decision is posted at the end of the block
// it judged, a press may hold its key from a block before its start, and it reaches to the
// decision that no longer saw the key (or, while it sounds, to the frames taken).
//
// Threads: one thread at a time; no lock. Take allocates per finished block (the detector's
// record of magnitudes) and per press, never per frame.
#include <cstdint>
#include <memory>
#include <vector>

class CPlainKeyFinder {
public:
    struct Reach {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        char key = 0;
    };

    CPlainKeyFinder(int channels, std::uint32_t rate);
    ~CPlainKeyFinder();
    CPlainKeyFinder(const CPlainKeyFinder&) = delete;
    CPlainKeyFinder& operator=(const CPlainKeyFinder&) = delete;

    // Interleaved 16-bit frames following the ones taken before.
    void Take(const std::int16_t* frames, std::size_t count);
    // The end of the sound: a press still sounding ends there.
    void Finish();

    // The ended presses of channel c (0-based), in time order.
    const std::vector<Reach>& Presses(int c) const;
    // The press of channel c sounding now, if any.
    bool Sounding(int c, Reach& reach) const;

private:
    class Lane;
    std::vector<std::unique_ptr<Lane>> m_Lanes;
    std::vector<std::int16_t> m_Stereo;
};
