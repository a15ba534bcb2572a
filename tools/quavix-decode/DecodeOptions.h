#pragma once
// The command line of quavix-decode: parser, checks of the combinations, and the --help text.
#include "detector/BankKernel.h"
#include "tools/common/InputOptions.h"

#include <optional>
#include <string>
#include <vector>

struct DecodeOptions : InputOptions {
    enum class Mode { Files, Stdin, Live, ListDevices, Help, Version };
    Mode mode = Mode::Help;
    std::vector<std::string> files;        // Files: in the order given
    int device = 0;
    double seconds = 0; // --live: 0 runs until SIGINT or SIGTERM
    int channel = 0;
    bool channelGiven = false; // --channel: one lane of the mode, as before channels were merged
    bool eachChannel = false;
    bool timestamps = false;   // the wall-clock time on each press line
    std::optional<double> threshold;
    std::optional<double> twistDb;
    std::optional<double> snrDb;
    bool events = false;
    bool trace = false;
    bool raw = false;
    bool json = false;
    BankKernel kernel = BankKernel::Auto;

    // Whether the detector's own decisions make the output (else the key validator's presses).
    bool UsesDetector() const { return raw || events || trace; }
    // Whether each output line names its file: several files, or a list of them.
    bool NamesFiles() const { return files.size() > 1 || filesFrom.has_value(); }
};

// Parses the arguments (without the program name). False with a one-line reason in error.
bool ParseDecodeOptions(const std::vector<std::string>& args, DecodeOptions& options, std::string& error);
// What the options given mean that the user may not expect, or empty: detector settings given
// where only the validator decides. One line, without the program's name.
std::string DecodeOptionsWarning(const DecodeOptions& options);
// The text of --help.
const char* DecodeHelpText();
