#pragma once
// The most channels any sound input may have. A count read from a header (a file's, a stream's)
// is checked against it where it is read, before anything is sized by it: the readers and the
// key finders allocate per channel (a block of frames, a validator each), so a few bytes that
// claim 65535 channels would otherwise cost gigabytes. The figure is libsndfile's own limit,
// so that every reader of this build takes and refuses the same counts.
//
// Any thread.
#include <string>

inline constexpr int kMaxChannels = 1024;

// The reason given for a header that claims more: "65535 channels: more than 1024, the most
// this build reads".
inline std::string TooManyChannels(long long channels) {
    return std::to_string(channels) + " channels: more than " + std::to_string(kMaxChannels) +
           ", the most this build reads";
}
