#pragma once
// Where the format and the samples of a RIFF WAVE file or stream lie, read from its first
// bytes: the one reading of the WAV chunk rules for every part of the program that takes a WAV
// apart (which reader decodes a file, the masker's byte copy, the stream masker's header and the
// pipe pump's size marks), so that the samples in which a key is found are the samples that are
// masked.
//
// The rules: "RIFF", a size, "WAVE", then chunks, each padded to an even length, walked from
// the first until the "data" chunk's header; the "fmt " chunk must come before it. The RIFF
// size limits nothing (0 in a header never fixed, 0xFFFFFFFF in a stream). Sizes are untrusted:
// positions are 64-bit, and no more than kMaxHeadBytes before the samples are taken.
//
// Any thread; an object belongs to one thread at a time.
#include "platform/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mmio {

class CWaveChunks {
public:
    static constexpr std::size_t kMaxHeadBytes = 1 << 20;
    static constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

    enum class State {
        More,    // Needed() bytes from the start are wanted
        NotWave, // no RIFF WAVE header
        Refused, // a WAV these rules refuse; Refusal() says why
        Ready    // the format and the samples' start are known
    };
    // How the "data" size compares with a file of a given length.
    enum class Shape {
        Right,   // within the file
        Zero,    // 0 with bytes after it (a header never fixed)
        Unknown, // 0xFFFFFFFF (a stream saved to a file)
        Beyond   // more than the file holds (cut short)
    };

    // Reads the chunks among bytes [0, count), the first bytes of the file or stream (every call
    // gets all of them again, more than before while More). The same bytes give the same answer.
    State Scan(const std::uint8_t* bytes, std::size_t count);
    std::size_t Needed() const { return m_Needed; }
    // Why Refused, in a few words after "a WAV ...": "with more than 1 MB before its samples".
    const std::string& Refusal() const { return m_Refusal; }

    // Once Ready. The format's first 16 bytes as stored (tag 0xFFFE for an extensible one,
    // cbSize 0), and the encoding's own tag (an extensible one's subformat).
    const WAVEFORMATEX& Format() const { return m_Format; }
    std::uint16_t EncodingTag() const { return m_Encoding; }
    std::uint32_t FormatSize() const { return m_FormatSize; }
    std::uint32_t RiffSize() const { return m_RiffSize; }
    std::uint32_t DataSize() const { return m_DataSize; }    // as declared
    std::uint64_t DataSizeAt() const { return m_DataAt - 4; } // the declared size's four bytes
    std::uint64_t DataAt() const { return m_DataAt; }         // the first sample byte

    Shape ShapeIn(std::uint64_t length) const;
    // The sample bytes of a file of length bytes: the declared size where the file holds it,
    // else up to the file's end (whole frames are the reader's business).
    std::uint64_t SampleBytesIn(std::uint64_t length) const;
    // Writes "unknown" over a RIFF or "data" size of 0 among bytes [0, count): what a program
    // writing to a pipe means by them, for readers that take 0 at its word.
    void MarkZeroSizesUnknown(std::uint8_t* bytes, std::size_t count) const;

private:
    State Refuse(const char* why);
    void TakeFormat(const std::uint8_t* body, std::uint32_t size);

    std::size_t m_Needed = 12;
    std::string m_Refusal;
    WAVEFORMATEX m_Format{};
    std::uint16_t m_Encoding = 0;
    std::uint32_t m_FormatSize = 0;
    std::uint32_t m_RiffSize = 0;
    std::uint32_t m_DataSize = 0;
    std::uint64_t m_DataAt = 0;
};

} // namespace mmio
