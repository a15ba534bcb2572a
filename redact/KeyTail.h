#pragma once
// A key's tail: after a key ends, a room or a line may carry its two tones on, fading, and a
// decoder that judges tones against what sounds around them may call that tail a key once the
// key itself is masked. The tail is followed in blocks of 20 ms for as long as the key's row and
// column tones carry most of a block's sound (and the block is not silence), at most a second.
// A key's end is known only after it (a press is reported late): the last half second of the
// channel is kept, and a tail is followed from its start there.
//
// Threads: one thread at a time; no lock. Take allocates nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

class CKeyTail {
public:
    explicit CKeyTail(std::uint32_t rate);

    // Follows key's tones from frame on (at most half a second before the samples taken so
    // far); a tail followed before is left where it reached.
    void Start(char key, std::uint64_t frame);
    // The next samples of the channel (every other one of the interleaved frames, by stride).
    void Take(const std::int16_t* samples, std::size_t count, std::size_t stride);
    // Whether a tail is followed now, and the frames it reaches so far.
    bool Following() const { return m_Key != 0; }
    std::uint64_t From() const { return m_From; }
    std::uint64_t End() const { return m_End; }
    // The tail last followed to its end (or none): its frames, once.
    bool TakeEnded(std::uint64_t& from, std::uint64_t& end);

private:
    void Feed(double x);
    void JudgeBlock();
    void Stop();

    std::uint32_t m_Rate;
    std::size_t m_BlockLen;
    std::vector<std::int16_t> m_Recent; // frame f in slot f % size
    std::size_t m_RecentAt = 0;      // the slot of the next frame
    std::uint64_t m_Frame = 0;       // frames taken
    char m_Key = 0;                  // the key followed, 0 for none
    double m_Coef[2] = {};           // 2 cos w of its row and column tone
    double m_S1[2] = {};
    double m_S2[2] = {};
    double m_Energy = 0;
    std::size_t m_InBlock = 0;
    std::uint64_t m_From = 0;
    std::uint64_t m_End = 0;
    std::uint64_t m_Limit = 0;
    bool m_Ended = false;
};
