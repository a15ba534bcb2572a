#pragma once
// The command line of quavix-redact: parser, checks of the combinations, and the --help text.
#include "redact/RedactTypes.h"
#include "soundfile/SoundFileWriter.h"
#include "tools/common/InputOptions.h"

#include <optional>
#include <string>
#include <vector>

struct RedactOptions : InputOptions {
    enum class Mode { Files, Stream, Help, Version };
    Mode mode = Mode::Help;
    std::vector<std::string> inputs;      // Files: in the order given
    std::optional<std::string> output;    // IN OUT
    std::optional<std::string> outDir;    // IN... --out-dir DIR
    bool parents = false;                 // --out-dir keeps each IN's folders under DIR
    bool inPlace = false;
    std::optional<SoundEncoding> encoding;
    RedactSettings settings;
    bool json = false;
    bool showKeys = false;
    bool check = false;

    // Whether each report line names its file.
    bool NamesFiles() const { return inputs.size() > 1 || filesFrom.has_value(); }
};

// Parses the arguments (without the program name). False with a one-line reason in error.
bool ParseRedactOptions(const std::vector<std::string>& args, RedactOptions& options, std::string& error);
// The text of --help.
const char* RedactHelpText();
