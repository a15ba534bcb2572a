#pragma once
// The header of a WAV arriving on a pipe, read up to the start of its samples: the bytes as they
// came (to be passed on unchanged) and the sample format, so that the samples can be masked as
// headerless ones. Sizes are not needed: a streamed WAV says 0 or 0xFFFFFFFF.
//
// Any thread; nothing shared.
#include "soundfile/RawSource.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WavStreamFormat {
    RawFormat format = RawFormat::S16le;
    std::uint32_t rate = 0;
    int channels = 0;
};

// read(buffer, count) gives up to count bytes, 0 at the end. Reads exactly the header, up to and
// including the "data" chunk's size. Empty on success, else why the stream is not a WAV this
// reads (8/16-bit PCM, 32-bit float, mu-law or A-law, extensible included, at most kMaxChannels
// channels).
std::string ReadWavStreamHeader(const std::function<std::size_t(std::uint8_t*, std::size_t)>& read,
                                std::vector<std::uint8_t>& header, WavStreamFormat& format);
