#pragma once
// A sound file decoded to its presses, read through the one opener of every format quavix-decode
// reads, mixed or split as quavix-decode mixes or splits it.
//
// Threads: any thread; each call opens and reads its own file, nothing is shared.
#include "detector/PressDecoder.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct FilePress {
    CKeyPress press;
    int channel = 0; // from 1 when each channel is decoded on its own or the press belongs to one, else 0
};

// A file that cannot be opened or read (as opposed to a choice that does not fit it).
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FileDecoding {
    std::uint32_t rate = 0;
    std::vector<FilePress> presses; // in the order of their start (channel order for equal starts)
};

// pick: the channel (from 0) alone, or -1; eachChannel decodes every channel on its own. With
// neither, stereo validated presses are found on each channel on its own and merged as
// quavix-decode merges them (CChannelPressMerge), unless mix: then left + right are mixed.
// Throws FileReadError with a one-line reason, without the path, when the file cannot be
// opened or read, std::invalid_argument when it has a shape that the choice does not fit.
FileDecoding DecodeSoundFile(const std::string& path, int pick, bool eachChannel, PressRule rule, bool mix = false);

// The presses of many files as columns, one entry per press, in the order of the files and of
// the presses in each: what a batch of an archive's scan sends back, without an object per press.
struct BatchDecoding {
    std::vector<std::int64_t> file; // the index of the press's file in the paths
    std::vector<int> channel;
    std::string keys;               // one character per press
    std::vector<double> start;      // seconds
    std::vector<double> end;
    std::vector<std::uint64_t> startFrame;
    std::vector<std::uint64_t> endFrame;
    std::vector<double> rowDbfs;
    std::vector<double> colDbfs;
    std::vector<std::pair<std::int64_t, std::string>> errors; // (index, reason) of each unreadable file
    std::vector<std::int64_t> perFile; // presses of each file (0 for an unreadable one)
};

// Every file decoded as DecodeSoundFile(path, -1, eachChannel, rule) decodes it; a file that
// cannot be read is an entry of errors, never a throw.
BatchDecoding DecodeSoundFiles(const std::vector<std::string>& paths, bool eachChannel, PressRule rule);
