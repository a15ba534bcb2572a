#pragma once
// Every rule that could call a stretch of a channel a key, side by side, so that the masker errs
// towards masking: the key validator's presses; its presses in progress once kPendingWindows
// windows held the key (so a key it later refuses, as an echo folded into the press before it
// or as not clean enough under a voice, is marked all the same); and the detector's own
// decisions, the plain rule of quavix-decode --raw; and after a key, its tail (CKeyTail) while
// its tones still carry the sound of a room or a line. Marks are judged at fixed points, every
// kJudgeMs of sound counted from its first frame, so that a stream cut into any pieces and a
// file read in blocks get the same marks.
//
// Threads: one thread at a time; no lock.
#include "redact/KeyTail.h"
#include "redact/PlainKeyFinder.h"
#include "redact/PressFinder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A stretch of a channel that a rule calls a key, before any guard.
struct KeyMark {
    std::uint64_t start = 0; // the first frame that may hold the key
    std::uint64_t end = 0;   // the frame after the last
    int channel = 0;         // 0-based
    const CKeyPress* press = nullptr; // the validated press (valid during the call), or null: a suspect
};

class CKeyWatch {
public:
    using Sink = std::function<void(const KeyMark&)>;

    static constexpr int kPendingWindows = 3; // about 25 ms of tone, which speech rarely holds
    static constexpr double kJudgeMs = 5.0;

    // suspects false: the validator's presses alone (a test's way to leave a key behind).
    CKeyWatch(int channels, std::uint32_t rate, bool suspects = true);

    // Interleaved 16-bit frames following the ones taken before; sink gets the marks judged
    // within them (a stretch still sounding again at each point, as it grows).
    void Take(const std::int16_t* frames, std::size_t count, const Sink& sink);
    // The end of the sound: the last marks.
    void Finish(const Sink& sink);

    std::uint64_t Frames() const { return m_Frames; }
    // The validated presses of every channel so far.
    std::size_t PressCount() const { return m_Finder.PressCount(); }
    const std::vector<CKeyPress>& Presses(int c) const { return m_Finder.Presses(c); }
    // At most how many frames after a tone's end the validator reports its press.
    std::uint64_t LatencyFrames() const { return m_Finder.LatencyFrames(); }

private:
    void Judge(const Sink& sink);

    CPressFinder m_Finder;
    std::unique_ptr<CPlainKeyFinder> m_Plain; // null without suspects
    std::vector<std::size_t> m_SeenPresses;   // per channel: presses already marked
    std::vector<std::size_t> m_SeenPlain;
    std::vector<CKeyTail> m_Tails;            // per channel; empty without suspects
    std::uint64_t m_JudgeFrames;
    std::uint64_t m_Frames = 0;
};
