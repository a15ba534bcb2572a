/*
 * Grows one buffer until the chunk scanner has seen enough. ReadWavStreamHeader scans the bytes
 * held so far, and while the scanner asks for more, Take fetches exactly the missing count and the
 * scan runs again from the first byte. Asking for no more than that leaves the samples in the
 * stream for whoever reads next. Once the scanner is ready, TakeFormat maps encoding and sample
 * width to a RawFormat or gives the reason for refusing.
 */
#include "redact/WavStreamHeader.h"

#include "platform/riff/WaveChunks.h"
#include "wavefile/ChannelLimit.h"

#include <cstring>

namespace {

constexpr const char* kNotWave = "not a WAV stream (headerless samples need --rate R, with --format and --channels)";

// Appends exactly count bytes to header; false at an early end.
bool Take(const std::function<std::size_t(std::uint8_t*, std::size_t)>& read, std::vector<std::uint8_t>& header,
          std::size_t count) {
    const std::size_t at = header.size();
    header.resize(at + count);
    // A pipe may give less than was asked for: 8 bytes that come as 3 and then 5 take two reads,
    // the second for 5 bytes at offset at + 3.
    for (std::size_t have = 0; have < count;) {
        const std::size_t got = read(header.data() + at + have, count - have);
        if (got == 0) {
            return false;
        }
        have += got;
    }
    return true;
}

// The sample format of a WAV stream's format chunk (a format the masker writes back as it came).
std::string TakeFormat(const mmio::CWaveChunks& chunks, WavStreamFormat& format) {
    const std::uint16_t tag = chunks.EncodingTag();
    const std::uint16_t bits = chunks.Format().wBitsPerSample;
    format.channels = chunks.Format().nChannels;
    format.rate = chunks.Format().nSamplesPerSec;
    // Encoding and width have to match as a pair; encoding 3 with 64 bits, for one, falls through
    // to the refusal.
    if (tag == 1 && bits == 16) {
        format.format = RawFormat::S16le;
    } else if (tag == 1 && bits == 8) {
        format.format = RawFormat::U8;
    } else if (tag == 3 && bits == 32) {
        format.format = RawFormat::F32le;
    } else if (tag == 7 && bits == 8) {
        format.format = RawFormat::Mulaw;
    } else if (tag == 6 && bits == 8) {
        format.format = RawFormat::Alaw;
    } else {
        return "a WAV stream of format " + std::to_string(tag) + ", " + std::to_string(bits) +
               " bits (8/16-bit PCM, 32-bit float, mu-law or A-law only)";
    }
    if (format.channels < 1 || format.rate == 0) {
        return "a WAV stream without channels or rate";
    }
    if (format.channels > kMaxChannels) {
        return TooManyChannels(format.channels);
    }
    return {};
}

} // namespace

std::string ReadWavStreamHeader(const std::function<std::size_t(std::uint8_t*, std::size_t)>& read,
                                std::vector<std::uint8_t>& header, WavStreamFormat& format) {
    header.clear();
    mmio::CWaveChunks chunks;
    for (;;) {
        switch (chunks.Scan(header.data(), header.size())) {
        case mmio::CWaveChunks::State::More:
            // Needed() counts from the start of the stream, so what is already held comes off: 20
            // needed with 12 held reads 8.
            if (!Take(read, header, chunks.Needed() - header.size())) {
                return header.size() < 12 ? kNotWave : "the WAV stream ends before its samples";
            }
            break;
        case mmio::CWaveChunks::State::NotWave:
            return kNotWave;
        case mmio::CWaveChunks::State::Refused:
            return "a WAV stream " + chunks.Refusal();
        case mmio::CWaveChunks::State::Ready:
            header.resize(static_cast<std::size_t>(chunks.DataAt())); // exactly up to the samples
            return TakeFormat(chunks, format);
        }
    }
}
