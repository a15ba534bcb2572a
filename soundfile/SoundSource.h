#pragma once
// The one reader interface of every sound input quavix-decode takes: a file of any format the
// build reads, a headed stream, or headerless samples. Whatever the format, a source delivers
// interleaved signed 16-bit samples, frame by frame, in its own channel count.
//
// Threads: one thread at a time per source; no lock of its own.
#include <cstddef>
#include <cstdint>
#include <string>

class ISoundSource {
public:
    virtual ~ISoundSource() = default;

    virtual std::uint32_t Rate() const = 0;
    virtual int Channels() const = 0;
    // The frames the source holds, or 0 when it does not say (a stream).
    virtual std::uint64_t FrameTotal() const = 0;
    // Up to frames whole frames into samples (frames * Channels() values). 0 at the end or on a
    // failure, which Error() then names.
    virtual std::size_t Read(std::int16_t* samples, std::size_t frames) = 0;
    // Why the last Read failed, or empty.
    virtual std::string Error() const = 0;
    // A few words on the format, e.g. "WAV, 16-bit PCM".
    virtual std::string Describe() const = 0;
};
