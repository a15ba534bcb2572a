#pragma once
// Opening any input as a sound source. Plain 8- and 16-bit PCM WAV and 8-bit G.711 WAV go
// through the project's own reader (PCM results bit-exact with it) when their data size is
// right, everything else through libsndfile.
//
// Threads: any thread; each source belongs to the thread that uses it.
#include "platform/riff/WaveChunks.h"
#include "soundfile/RawSource.h"
#include "soundfile/SoundSource.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A file by name. Null with the reason (a few words, without the name) in error: no such
// file, a directory, not a sound file libsndfile knows, and so on. A WAV whose "data" size is
// 0 (its RIFF size too, or not), unknown or more than the file holds is read to the end of the
// file, the problem said in warning (a few words, without the name; empty for a sound file
// without one).
std::unique_ptr<ISoundSource> OpenSoundFile(const std::string& path, std::string& error,
                                            std::string* warning = nullptr);
// A WAV file's chunks by the one set of WAV chunk rules (platform/riff/WaveChunks.h) that the
// decoder and the masker both follow, and the file's length; false for a file those rules do
// not read (libsndfile judges it then).
bool ScanWaveFile(const std::string& path, mmio::CWaveChunks& chunks, std::uint64_t& length);
// Where such a file's RIFF and "data" sizes read 0 with sound after them: what libsndfile must
// be shown as unknown to read it to its end (CSndFileMended), as the decoder does.
std::vector<std::uint64_t> ZeroSizesOf(const mmio::CWaveChunks& chunks, std::uint64_t length);
// A headed stream (WAV, AU, ... whatever libsndfile reads in order), a streamed WAV with
// sizes 0 or 0xFFFFFFFF included, decoded as it comes; FLAC and CAF, which libsndfile reads
// only from a file, are read whole into a temporary file first. Null with the reason in error
// (naming the format when the first bytes show one, else saying how to give headerless samples).
std::unique_ptr<ISoundSource> OpenSoundStream(std::FILE* in, std::string& error);
// Headerless samples. A stream that starts with the header of a sound format (a WAV piped in
// with --rate) is refused, null with the reason in error: its header would be read as samples
// and its own layout ignored.
std::unique_ptr<ISoundSource> OpenRawStream(std::FILE* in, RawFormat format, std::uint32_t rate, int channels,
                                            std::string& error);
