#pragma once
// Decoding one sound source to its end: its channels checked and mixed (or split by
// --each-channel), every frame fed to the lanes, the output handed on as it grows.
//
// Threads: any one thread per source; nothing shared but what the caller passes.
#include "DecodeOptions.h"
#include "soundfile/SoundSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct SourceProgress {
    std::atomic<std::uint64_t> frames{0};  // decoded so far
    std::atomic<std::uint64_t> total{0};   // of the source, or 0 when it does not say
    std::atomic<std::uint64_t> presses{0}; // printed, once the source is decoded
};

// What the options mean for this source that the user may not expect, or empty: a channel mode
// that has no meaning for mono input (left - right). A few words, without the source's name.
std::string SourceWarning(const ISoundSource& source, const DecodeOptions& options);

// Hands the output text on, to write out and clear; false stops the decoding (the output failed).
using OutputFlush = std::function<bool(std::string&)>;

// Decodes source; label names the file in the output (empty: none). flush gets the output
// text after each read and at the end. Empty when the whole source was decoded or flush
// stopped it, else why not (what was decoded before a read failure is flushed first).
std::string DecodeSource(ISoundSource& source, const DecodeOptions& options, const std::string& label,
                         const OutputFlush& flush, SourceProgress* progress = nullptr);
