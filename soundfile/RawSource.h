#pragma once
// Headerless samples from a stream: signed or unsigned 8-bit, 16-bit of either byte order,
// G.711 mu-law or A-law, or 32-bit little-endian float, one or more interleaved channels.
// 8-bit samples widen as v * 256 (unsigned: (v - 128) * 256), G.711 decodes to the standard
// 16-bit values, floats are multiplied by 32767, rounded and clipped.
//
// Threads: one thread at a time; no lock.
#include "soundfile/SoundSource.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

enum class RawFormat { S16le, S16be, U8, S8, Mulaw, Alaw, F32le };

// "s16le" and the others; nothing for an unknown name. Any thread.
std::optional<RawFormat> RawFormatByName(std::string_view name);
// The name of a format: "s16le" and the others. Any thread.
const char* RawFormatName(RawFormat format);
// The names, for messages and help: "s16le|s16be|u8|s8|mulaw|alaw|f32le". Any thread.
const char* RawFormatNames();
// Bytes of one sample. Any thread.
std::size_t RawSampleBytes(RawFormat format);
// count samples of bytes in the format to 16-bit, by the rules above. Any thread.
void DecodeRawSamples(RawFormat format, const std::uint8_t* bytes, std::int16_t* samples, std::size_t count);
// G.711 to linear 16-bit. Any thread.
std::int16_t MulawToLinear(std::uint8_t code);
std::int16_t AlawToLinear(std::uint8_t code);

class CRawSource : public ISoundSource {
public:
    // Reads from in (not closed; see ReadSome) as it comes; rate and channels as the command
    // line says. first: bytes already read from in, which come before the rest.
    CRawSource(std::FILE* in, RawFormat format, std::uint32_t rate, int channels, std::string_view first = {});

    std::uint32_t Rate() const override { return m_Rate; }
    int Channels() const override { return m_Channels; }
    std::uint64_t FrameTotal() const override { return 0; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override;
    std::string Error() const override { return m_Error; }
    std::string Describe() const override;

private:
    std::FILE* m_In;
    RawFormat m_Format;
    std::uint32_t m_Rate;
    int m_Channels;
    std::size_t m_SampleBytes;
    std::vector<std::uint8_t> m_Bytes;
    std::size_t m_Held = 0; // bytes of a frame cut by the last read, kept at m_Bytes' start
    bool m_Failed = false;
    std::string m_Error;
};
