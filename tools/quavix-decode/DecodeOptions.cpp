#include "DecodeOptions.h"

#include "detector/SampleRates.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size() && value >= low && value <= high;
}

bool TakeKernel(const std::string& text, DecodeOptions& o, std::string& error) {
    const BankKernel kernels[] = {BankKernel::Auto, BankKernel::Plain, BankKernel::Baseline, BankKernel::Avx2};
    for (BankKernel k : kernels) {
        if (text == BankKernelName(k)) {
            if (!BankKernelAvailable(k)) {
                error = "--kernel: this processor cannot run the " + text + " kernel";
                return false;
            }
            o.kernel = k;
            return true;
        }
    }
    error = "--kernel: '" + text + "' is not one of auto, plain, baseline, avx2";
    return false;
}

// The options of the input: its rate, sample format, channels and the number of jobs.
bool TakeInputValue(const std::string& name, const std::string& text, DecodeOptions& o, std::string& error) {
    long long integer = 0;
    if (name == "--rate") {
        if (!ParseInteger(text, kMinSampleRate, kMaxSampleRate, integer)) {
            error = "--rate: '" + text + "': " + SampleRateRange();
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
    }
    return true;
}

// Takes the value of an option into the options, or says what is wrong with it.
bool TakeValue(const std::string& name, const std::string& text, DecodeOptions& o, std::string& error) {
    long long integer = 0;
    double number = 0;
    if (name == "--channel") {
        if (!ParseInteger(text, 0, 3, integer)) {
            error = "--channel: '" + text + "' is not a channel mode (0 to 3)";
            return false;
        }
        o.channel = static_cast<int>(integer);
    } else if (name == "--device") {
        if (!ParseInteger(text, 0, 1 << 20, integer)) {
            error = "--device: '" + text + "' is not a device index";
            return false;
        }
        o.device = static_cast<int>(integer);
    } else if (name == "--seconds") {
        if (!ParseNumber(text, number) || number <= 0) {
            error = "--seconds: '" + text + "' is not a positive number of seconds";
            return false;
        }
        o.seconds = number;
    } else if (name == "--threshold") {
        if (!ParseNumber(text, number) || number <= 0) {
            error = "--threshold: '" + text + "' is not a positive power";
            return false;
        }
        o.threshold = number;
    } else if (name == "--twist-db" || name == "--snr-db") {
        if (!ParseNumber(text, number)) {
            error = name + ": '" + text + "' is not a number of decibels";
            return false;
        }
        (name == "--twist-db" ? o.twistDb : o.snrDb) = number;
    } else if (name == "--kernel") {
        return TakeKernel(text, o, error);
    } else {
        return TakeInputValue(name, text, o, error);
    }
    return true;
}

bool TakesValue(const std::string& name) {
    for (const char* n : {"--channel", "--rate", "--device", "--seconds", "--threshold", "--twist-db", "--snr-db",
                          "--kernel", "--format", "--channels", "-j", "--jobs", "--files-from"}) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

// The options that take no value.
bool IsSwitch(const std::string& name) {
    for (const char* n : {"--events", "--trace", "--raw", "--json", "--each-channel", "--help", "--version", "--live",
                          "--list-devices"}) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

bool TakeSwitch(const std::string& a, DecodeOptions& o) {
    bool* const flag = a == "--events"         ? &o.events
                       : a == "--trace"        ? &o.trace
                       : a == "--raw"          ? &o.raw
                       : a == "--json"         ? &o.json
                       : a == "--each-channel" ? &o.eachChannel
                                               : nullptr;
    if (flag != nullptr) {
        *flag = true;
    }
    return flag != nullptr;
}

// What the options given say about each other, with the mode already chosen.
struct Given {
    int sources = 0;
    bool liveOnly = false;    // --device, --seconds
    bool rawInput = false;    // --format, --channels
    bool jobs = false;
    bool channel = false;
};

bool CheckSources(const DecodeOptions& o, const Given& g, std::string& error) {
    if (g.sources == 0) {
        error = "nothing to decode: give a FILE, '-', --live or --list-devices (--help tells more)";
        return false;
    }
    if (g.sources > 1) {
        error = "give files, '-', --live or --list-devices, only one of them";
        return false;
    }
    if (o.mode == DecodeOptions::Mode::Files && o.rateGiven) {
        error = "--rate: a file brings its own sample rate";
        return false;
    }
    if (o.mode != DecodeOptions::Mode::Live && g.liveOnly) {
        error = "--device and --seconds go with --live";
        return false;
    }
    if (g.rawInput && !(o.mode == DecodeOptions::Mode::Stdin && o.rateGiven)) {
        error = "--format and --channels describe headerless standard input: '-' with --rate";
        return false;
    }
    if (g.jobs && o.mode != DecodeOptions::Mode::Files) {
        error = "-j goes with files";
        return false;
    }
    return true;
}

bool CheckCombination(const DecodeOptions& o, const Given& g, std::string& error) {
    if (!CheckSources(o, g, error)) {
        return false;
    }
    if (o.eachChannel) {
        if (g.channel) {
            error = "--each-channel decodes every channel on its own: it takes no --channel";
            return false;
        }
        if (o.events || o.trace) {
            error = "--events and --trace follow one detector: they take no --each-channel";
            return false;
        }
        if (o.mode == DecodeOptions::Mode::Live) {
            error = "--each-channel goes with files and standard input";
            return false;
        }
    }
    if (o.json && (o.events || o.trace)) {
        error = "--json prints presses: it takes no --events or --trace";
        return false;
    }
    return true;
}

} // namespace

bool ParseDecodeOptions(const std::vector<std::string>& args, DecodeOptions& o, std::string& error) {
    Given given;
    bool help = false;
    bool version = false;
    bool fileSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> value; // --name=value, as GNU tools take it
        if (const auto equals = a.find('='); a.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = a.substr(equals + 1);
            a.resize(equals);
            if (!TakesValue(a)) {
                error = IsSwitch(a) ? a + " takes no value" : "unknown option '" + args[i] + "' (--help lists them)";
                return false;
            }
        }
        if (TakesValue(a)) {
            if (!value && i + 1 >= args.size()) {
                error = a + ": a value is missing";
                return false;
            }
            if (!TakeValue(a, value ? *value : args[++i], o, error)) {
                return false;
            }
            given.liveOnly = given.liveOnly || a == "--device" || a == "--seconds";
            given.rawInput = given.rawInput || a == "--format" || a == "--channels";
            given.jobs = given.jobs || a == "-j" || a == "--jobs";
            given.channel = given.channel || a == "--channel";
            if (a == "--files-from" && !fileSeen) {
                fileSeen = true;
                o.mode = DecodeOptions::Mode::Files;
                ++given.sources;
            }
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (TakeSwitch(a, o)) {
        } else if (a == "--live" || a == "--list-devices") {
            o.mode = a == "--live" ? DecodeOptions::Mode::Live : DecodeOptions::Mode::ListDevices;
            ++given.sources;
        } else if (a == "-") {
            o.mode = DecodeOptions::Mode::Stdin;
            ++given.sources;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "' (--help lists them)";
            return false;
        } else {
            o.files.push_back(a);
            if (!fileSeen) {
                fileSeen = true;
                o.mode = DecodeOptions::Mode::Files;
                ++given.sources;
            }
        }
    }
    if (help) {
        o.mode = DecodeOptions::Mode::Help;
        return true;
    }
    if (version) {
        o.mode = DecodeOptions::Mode::Version;
        return true;
    }
    return CheckCombination(o, given, error);
}

std::string DecodeOptionsWarning(const DecodeOptions& o) {
    using Mode = DecodeOptions::Mode;
    if (o.UsesDetector() || o.mode == Mode::ListDevices || o.mode == Mode::Help || o.mode == Mode::Version) {
        return {};
    }
    std::string given;
    for (const auto& [name, value] : {std::pair{"--threshold", o.threshold}, std::pair{"--twist-db", o.twistDb},
                                      std::pair{"--snr-db", o.snrDb}}) {
        if (value) {
            given += (given.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (given.empty()) {
        return {};
    }
    return given + ": detector settings, used only with --raw, --events or --trace (the validated presses have "
                   "none)";
}
