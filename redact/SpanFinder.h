#pragma once
// The first pass over a sound: every channel through every rule that could call a stretch a key
// (CKeyWatch), the background level kept for comfort noise, and from the marks the spans to
// mask: the validated presses' spans, which are reported, and the suspects.
//
// Any thread, one per source; nothing shared.
#include "redact/RedactTypes.h"
#include "redact/SpanMasker.h"
#include "soundfile/SoundSource.h"

#include <cstdint>
#include <string>
#include <vector>

struct FoundSpans {
    std::uint32_t rate = 0;
    int channels = 0;
    std::uint64_t frames = 0;
    std::size_t presses = 0;          // the validated presses of every channel
    double pressSeconds = 0;          // their total length (a key heard on two channels twice)
    std::vector<RedactSpan> spans;    // what is reported: the validated presses' spans
    std::size_t suspects = 0;         // further spans masked that no validated press explains
    std::vector<RedactSpan> masked;   // every span masked (each within or beside the reported
                                      // ones, or a suspect), by start
    std::vector<MaskSpan> masks;      // every span masked, with the noise level of each channel
};

// Reads source to its end. Empty on success, else why not (a bad rate, a read failure).
std::string FindSpans(ISoundSource& source, const RedactSettings& settings, FoundSpans& found);
// Reads a sound file and counts the presses the validated rule still finds on any channel
// (what --check proves). Empty on success, else why the file could not be read.
std::string CountKeysLeft(const std::string& path, std::size_t& keys);
