#include "RedactOptions.h"

#include "detector/SampleRates.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

bool ParseNumber(const std::string& text, double low, double high, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) &&
           value >= low && value <= high;
}

bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && end == text.c_str() + text.size() && value >= low && value <= high;
}

// The options of the input and of the batch.
bool TakeInputValue(const std::string& name, const std::string& text, RedactOptions& o, std::string& error) {
    long long integer = 0;
    if (name == "--rate") {
        if (!ParseInteger(text, kMinSampleRate, kMaxSampleRate, integer)) {
            error = "--rate: '" + text + "' is not a sample rate (" + SampleRateRange() + ")";
            return false;
        }
        o.rate = static_cast<std::uint32_t>(integer);
        o.rateGiven = true;
    } else if (name == "--format") {
        const auto format = RawFormatByName(text);
        if (!format) {
            error = "--format: '" + text + "' is not one of " + RawFormatNames();
            return false;
        }
        o.format = *format;
    } else if (name == "--channels") {
        if (!ParseInteger(text, 1, 2, integer)) {
            error = "--channels: '" + text + "' is not 1 or 2";
            return false;
        }
        o.channels = static_cast<int>(integer);
    } else if (name == "-j" || name == "--jobs") {
        if (!ParseInteger(text, 1, 1024, integer)) {
            error = name + ": '" + text + "' is not a number of jobs from 1 to 1024";
            return false;
        }
        o.jobs = static_cast<int>(integer);
    } else if (name == "--files-from") {
        o.filesFrom = text;
    } else if (name == "--out-dir") {
        o.outDir = text;
    }
    return true;
}

// Takes the value of an option, or says what is wrong with it.
bool TakeValue(const std::string& name, const std::string& text, RedactOptions& o, std::string& error) {
    if (name == "--guard") {
        if (!ParseNumber(text, 0, kMaxGuardMs, o.settings.guardMs)) {
            error = "--guard: '" + text + "' is not a number of milliseconds from 0 to 60";
            return false;
        }
    } else if (name == "--fill") {
        if (text != "silence" && text != "noise") {
            error = "--fill: '" + text + "' is not silence or noise";
            return false;
        }
        o.settings.fill = text == "noise" ? RedactFill::Noise : RedactFill::Silence;
    } else if (name == "--encoding") {
        o.encoding = SoundEncodingByName(text);
        if (!o.encoding) {
            error = "--encoding: '" + text + "' is not one of pcm16, mulaw, alaw, float";
            return false;
        }
    } else {
        return TakeInputValue(name, text, o, error);
    }
    return true;
}

bool TakesValue(const std::string& name) {
    for (const char* n : {"--guard", "--fill", "--encoding", "--rate", "--format", "--channels", "-j", "--jobs",
                          "--files-from", "--out-dir"}) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

bool TakeSwitch(const std::string& a, RedactOptions& o) {
    bool* const flag = a == "--json"               ? &o.json
                       : a == "--show-keys"        ? &o.showKeys
                       : a == "--check"            ? &o.check
                       : a == "--in-place"         ? &o.inPlace
                       : a == "--only-key-channel" ? &o.settings.onlyKeyChannel
                                                   : nullptr;
    if (flag != nullptr) {
        *flag = true;
    }
    return flag != nullptr;
}

struct Given {
    std::vector<std::string> names; // the arguments that are not options, in order
    bool rawInput = false;          // --format, --channels
    bool jobs = false;
};

bool CheckStream(RedactOptions& o, const Given& g, std::string& error) {
    o.mode = RedactOptions::Mode::Stream;
    if (g.names.size() != 2 || g.names[1] != "-") {
        error = "a stream goes from standard input to standard output: '- -'";
    } else if (o.filesFrom || o.outDir || o.inPlace || g.jobs) {
        error = "--files-from, --out-dir, --in-place and -j go with files, not with '- -'";
    } else if (o.check || o.encoding) {
        error = "--check and --encoding go with files: a stream is written as it came";
    } else if (g.rawInput && !o.rateGiven) {
        error = "--format and --channels describe headerless standard input: '- -' with --rate";
    }
    return error.empty();
}

bool CheckFiles(RedactOptions& o, const Given& g, std::string& error) {
    o.mode = RedactOptions::Mode::Files;
    o.inputs = g.names;
    if (o.rateGiven || g.rawInput) {
        error = "--rate, --format and --channels describe headerless standard input: '- -'";
    } else if (o.inPlace && o.outDir) {
        error = "--in-place rewrites each file where it is: it takes no --out-dir";
    } else if (!o.inPlace && !o.outDir) {
        if (o.inputs.size() != 2 || o.filesFrom) {
            error = o.inputs.empty() && !o.filesFrom
                        ? "nothing to redact: give IN OUT, IN... --out-dir DIR, --in-place IN... or '- -' "
                          "(--help tells more)"
                        : "several inputs need --out-dir DIR (or --in-place); one input needs IN OUT";
            return false;
        }
        o.output = o.inputs[1];
        o.inputs.pop_back();
    } else if (o.inputs.empty() && !o.filesFrom) {
        error = "nothing to redact: give the input files, or --files-from LIST";
    }
    for (const std::string& name : o.inputs) {
        if (name == "-") {
            error = "'-' is a stream: '- -' alone, without files";
        }
    }
    if (o.output && *o.output == "-") {
        error = "a file goes to a file: OUT '-' goes with IN '-'";
    }
    return error.empty();
}

} // namespace

bool ParseRedactOptions(const std::vector<std::string>& args, RedactOptions& o, std::string& error) {
    Given given;
    bool help = false;
    bool version = false;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> value; // --name=value, as GNU tools take it
        if (const auto equals = a.find('='); !optionsEnd && a.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = a.substr(equals + 1);
            a.resize(equals);
            if (!TakesValue(a)) {
                error = "unknown option '" + args[i] + "' (--help lists them)";
                return false;
            }
        }
        if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
            given.names.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (TakesValue(a)) {
            if (!value && i + 1 >= args.size()) {
                error = a + ": a value is missing";
                return false;
            }
            if (!TakeValue(a, value ? *value : args[++i], o, error)) {
                return false;
            }
            given.rawInput = given.rawInput || a == "--format" || a == "--channels";
            given.jobs = given.jobs || a == "-j" || a == "--jobs";
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (!TakeSwitch(a, o)) {
            error = "unknown option '" + a + "' (--help lists them)";
            return false;
        }
    }
    if (help || version) {
        o.mode = help ? RedactOptions::Mode::Help : RedactOptions::Mode::Version;
        return true;
    }
    if (!given.names.empty() && given.names[0] == "-") {
        return CheckStream(o, given, error);
    }
    return CheckFiles(o, given, error);
}
