#pragma once
// What the masker is told and what it reports: its settings, and the spans it masked.
#include <cstdint>
#include <string>

enum class RedactFill { Silence, Noise };

struct RedactSettings {
    double guardMs = 20.0; // widening of each press on both sides, 0 to kMaxGuardMs
    RedactFill fill = RedactFill::Silence;
    bool onlyKeyChannel = false; // mask only the channel that carries the key, not every channel
    // Test hook of the library's API, never set by a program: the spans of validated presses
    // stop this long before the tone's end (without the guard after it) and no suspect is
    // masked, so that a test can leave a key behind on purpose.
    double trimMs = 0.0;
};

inline constexpr double kMaxGuardMs = 60.0;

// One masked stretch of frames.
struct RedactSpan {
    std::uint64_t startFrame = 0; // the first masked frame
    std::uint64_t endFrame = 0;   // the frame after the last masked one
    int channel = 0;              // 0: every channel; 1, 2, ...: that channel alone
    std::string keys;             // the keys inside, in order (shown only when asked for)
    // No validated press inside: masked because another rule calls it a key (the detector's
    // plain rule, or a tone the validator held for a while and then refused).
    bool suspect = false;
};
