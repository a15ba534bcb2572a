#pragma once
// A sound file decoded to its presses, read through the one opener of every format quavix-decode
// reads, mixed or split as quavix-decode mixes or splits it.
//
// Threads: any thread; each call opens and reads its own file, nothing is shared.
#include "PressDecoder.h"

#include <string>
#include <vector>

struct FilePress {
    CKeyPress press;
    int channel = 0; // from 1 when each channel is decoded on its own, else 0
};

struct FileDecoding {
    std::uint32_t rate = 0;
    std::vector<FilePress> presses; // in the order of their start (channel order for equal starts)
};

// pick: the channel (from 0) alone, or -1 to mix; eachChannel decodes every channel on its own.
// Throws std::invalid_argument with a one-line reason, without the path, when the file cannot
// be opened or read or has a shape that the choice does not fit.
FileDecoding DecodeSoundFile(const std::string& path, int pick, bool eachChannel, PressRule rule);
