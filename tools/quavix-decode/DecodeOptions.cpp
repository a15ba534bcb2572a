#include "DecodeOptions.h"

#include "detector/SampleRates.h"
#include "tools/common/NumberText.h"
#include "tools/common/OptionArgument.h"

namespace {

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

std::string BadRate(const std::string& text) {
    return std::string("--rate: '") + text + "': " + SampleRateRange();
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
        o.channelGiven = true;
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
        return TakeInputOption(name, text, o, BadRate, error);
    }
    return true;
}

bool TakesValue(const std::string& name) {
    for (const char* n : {"--channel", "--device", "--seconds", "--threshold", "--twist-db", "--snr-db", "--kernel"}) {
        if (name == n) {
            return true;
        }
    }
    return IsInputOption(name);
}

// The options that take no value.
bool IsSwitch(const std::string& name) {
    for (const char* n : {"--events", "--trace", "--raw", "--json", "--each-channel", "--timestamps", "--help",
                          "--version", "--live", "--list-devices"}) {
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
                       : a == "--timestamps"   ? &o.timestamps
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
    if (o.layoutGiven && !(o.mode == DecodeOptions::Mode::Stdin && o.rateGiven)) {
        error = "--format and --channels describe headerless standard input: '-' with --rate";
        return false;
    }
    if (o.jobsGiven && o.mode != DecodeOptions::Mode::Files) {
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
    if (o.timestamps && (o.mode == DecodeOptions::Mode::Files || o.events || o.trace)) {
        error = "--timestamps marks the press lines of standard input and --live with the time they sounded: it "
                "takes no files, --events or --trace";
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
        const OptionArgument option = SplitOptionArgument(args[i]);
        const std::string& a = option.name;
        if (option.value && !TakesValue(a)) {
            error = IsSwitch(a) ? a + " takes no value" : "unknown option '" + args[i] + "' (--help lists them)";
            return false;
        }
        if (TakesValue(a)) {
            std::string value;
            if (!TakeOptionValue(args, i, option, value, error) || !TakeValue(a, value, o, error)) {
                return false;
            }
            given.liveOnly = given.liveOnly || a == "--device" || a == "--seconds";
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
