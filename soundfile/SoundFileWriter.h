#pragma once
// Writing 16-bit samples in the format a file name asks for, through libsndfile: the
// extension picks the container (.wav, .flac, .ogg, .opus, .au, .aiff, .caf, .w64, .rf64,
// .mp3 where the build has it), the encoding the samples' form where the container has a choice.
// And what a file written anew from another keeps of it beside the samples: its tags, and an
// MP3's bit rate.
//
// Threads: any thread; no shared state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct sf_private_tag SNDFILE; // libsndfile's, without its header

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

// Copies the tags of a file open for reading to one open for writing, before its first sample:
// what libsndfile reads and writes (title, copyright, software, artist, comment, date, album,
// license, track number, genre), where the output's format holds them. Another vendor's own
// fields (a Vorbis comment CALLID=..., an ID3 frame beyond these) are not read by libsndfile
// and so are lost. Returns how many tags the output's format refused.
int CopySoundFileTags(SNDFILE* from, SNDFILE* to);
struct Mp3Rate {
    int kbps = 0;          // 0: not an MP3 this can read
    bool variable = false; // a variable rate (a Xing header), kbps its average
};
// The bit rate of an MP3 file: its first frame's for a constant rate, the average of the whole
// for a variable one.
Mp3Rate Mp3BitRate(const std::string& path);
// Sets an MP3 file open for writing, before its first sample, to the rate: constant, or an
// average for a variable one (libsndfile's encoder takes the nearest rate the MPEG version of
// the sample rate has). False when the encoder refused.
bool SetMp3BitRate(SNDFILE* file, Mp3Rate rate, int sampleRate);
// What a file written anew from another keeps of it, set before its first sample: the tags,
// and, MP3 from MP3, the bit rate.
void KeepSoundFileProperties(const std::string& inPath, SNDFILE* in, int inFormat, SNDFILE* out, int outFormat,
                             int sampleRate);
