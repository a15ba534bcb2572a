#pragma once
// A sound file to a sound file with every key masked. OUT has IN's container, encoding, rate,
// channel count and length unless OUT's extension or an encoding asks for another. Plain PCM
// and G.711 WAV are copied byte for byte, the data chunk's masked samples overwritten; other
// files go through libsndfile at full width (integers as 32-bit, float and double as they
// are, G.711 as its bytes), so that every sample outside the spans comes back unchanged;
// lossy encodings (MP3, Vorbis, Opus, ADPCM, GSM) are decoded and encoded again, with the tags
// libsndfile knows and an MP3's bit rate. OUT is replaced as CFileReplacement replaces a file:
// through its symbolic links, with its owner, group and mode, whole or not at all.
//
// Threads: any thread; files redacted on several threads at once share nothing (libsndfile's
// opens are serialised inside the readers).
#include "redact/SpanFinder.h"
#include "soundfile/SoundFileWriter.h"

#include <optional>
#include <string>

struct RedactFileRequest {
    RedactSettings settings;
    std::optional<SoundEncoding> encoding; // another encoding for OUT
    bool inPlace = false;                  // OUT may be IN (but not a file with a second hard link)
};

// Empty on success, else why not in a few words (nothing is left behind then: OUT is as it was).
std::string RedactFile(const std::string& in, const std::string& out, const RedactFileRequest& request,
                       FoundSpans& found);
// Whether two names are one file (the same name, or both existing as one file). Any thread.
bool SameFile(const std::string& a, const std::string& b);
