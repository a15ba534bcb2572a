#pragma once
// The options quavix-decode and quavix-redact share: how headerless standard input is laid out,
// and the batch of files (a list of their names, how many at once). Each tool's own options
// derive from these; each tool words a rate out of range its own way.
#include "soundfile/RawSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct InputOptions {
    std::uint32_t rate = 8000;            // headerless standard input (and quavix-decode's --live)
    bool rateGiven = false;               // standard input: headerless samples, not a headed stream
    RawFormat format = RawFormat::S16le;  // headerless standard input
    int channels = 2;                     // headerless standard input
    bool channelsGiven = false;           // --channels
    bool layoutGiven = false;             // --format or --channels
    int jobs = 0;                         // files at once; 0: one per core
    bool jobsGiven = false;               // -j or --jobs
    std::optional<std::string> filesFrom; // a list of names, "-" for standard input

    // Any thread; no lock. The threads that work through the files: jobs, else one per core;
    // never more than the files, never none.
    int Workers(std::size_t files) const;
};

// The line a tool gives for a --rate outside the range, from the text given.
using BadRateText = std::string (*)(const std::string& text);

// Any thread; no lock. Whether name is one of the shared options (each takes a value), by its
// long name or its short one (-r, -f, -c, -j).
bool IsInputOption(const std::string& name);
// Any thread; no lock. The long name of a shared option given by its short one (-r --rate,
// -f --format, -c --channels, -j --jobs); any other name as it is.
std::string LongInputOption(const std::string& name);
// Main thread. Takes the value of a shared option into options, noting that it was given; false
// with a one-line reason in error (badRate's for a rate out of range).
bool TakeInputOption(const std::string& name, const std::string& text, InputOptions& options, BadRateText badRate,
                     std::string& error);
