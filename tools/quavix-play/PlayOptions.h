#pragma once
// The command line of quavix-play, parsed and checked. Main thread only.
#include "DtmfSequence.h"

#include <optional>
#include <string>

struct PlayOptions {
    enum class Mode { Help, Version, ListDevices, PlayFile, PlayKeys, WriteKeys };

    Mode mode = Mode::Help;
    std::string file;              // PlayFile: the wave file
    std::string keys;              // PlayKeys, WriteKeys
    std::string output;            // WriteKeys: the file written, its format by its extension
    std::optional<std::string> encoding; // WriteKeys: pcm16, mulaw, alaw or float
    std::optional<int> device;     // index into the playback device list
    std::optional<double> seconds; // PlayFile: stop after this long
    DtmfSequence::Settings tones;

    // Fills the options from argv; false with a one-line reason in error.
    static bool Parse(int argc, const char* const* argv, PlayOptions& options, std::string& error);
    static const char* Usage();
};
