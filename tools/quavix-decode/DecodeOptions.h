#pragma once
// The command line of quavix-decode.
#include "detector/BankKernel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DecodeOptions {
    enum class Mode { File, Stdin, Live, ListDevices, Help, Version };
    Mode mode = Mode::Help;
    std::string file;
    std::uint32_t rate = 8000; // standard input and --live; a file brings its own
    int device = 0;
    double seconds = 0; // --live: 0 runs until SIGINT or SIGTERM
    int channel = 0;
    std::optional<double> threshold;
    std::optional<double> twistDb;
    std::optional<double> snrDb;
    bool events = false;
    bool trace = false;
    BankKernel kernel = BankKernel::Auto;
};

// Parses the arguments (without the program name). False with a one-line reason in error.
bool ParseDecodeOptions(const std::vector<std::string>& args, DecodeOptions& options, std::string& error);
// The text of --help.
const char* DecodeHelpText();
