#pragma once
// Writing 16-bit samples in the format a file name asks for, through libsndfile: the
// extension picks the container (.wav, .flac, .ogg, .opus, .au, .aiff, .caf, .w64, .rf64,
// .mp3 where the build has it), the encoding the samples' form where the container has a choice.
//
// Threads: any thread; no shared state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class SoundEncoding { Pcm16, Mulaw, Alaw, Float };

// "pcm16", "mulaw", "alaw", "float"; nothing for an unknown name.
std::optional<SoundEncoding> SoundEncodingByName(std::string_view name);

// The libsndfile format for a file name and an encoding (given or the container's own), or 0
// with the reason in error: an unknown extension, or an encoding the container cannot hold.
int SoundFileFormatFor(const std::string& path, std::optional<SoundEncoding> encoding, std::uint32_t rate,
                       int channels, std::string& error);
// Whether the name ends in an extension that picks a container. Any thread.
bool HasSoundFileExtension(const std::string& path);
// Writes interleaved 16-bit samples. Empty on success, else the reason in a few words.
std::string WriteSoundFile(const std::string& path, int format, std::uint32_t rate, int channels,
                           const std::vector<std::int16_t>& samples);
