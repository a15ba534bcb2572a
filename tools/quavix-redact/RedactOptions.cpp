/*
 * Parses the redaction command line in two stages. The loop in ParseRedactOptions sorts arguments
 * into names, values and switches, and then the first name decides whether CheckStream or
 * CheckFiles judges the combination. Those two set the mode and report success by error being
 * empty, so the caller must pass in an empty error string.
 */
#include "RedactOptions.h"

#include "detector/SampleRates.h"
#include "tools/common/NumberText.h"
#include "tools/common/OptionArgument.h"

namespace {

std::string BadRate(const std::string& text) {
    return std::string("--rate: '") + text + "' is not a sample rate (" + SampleRateRange() + ")";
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
    } else if (name == "--out-dir") {
        o.outDir = text;
    } else if (name == "-o" || name == "--output") {
        o.output = text;
    } else {
        // Names not handled above belong to the shared input options; BadRate supplies this tool's
        // wording for a bad rate.
        return TakeInputOption(name, text, o, BadRate, error);
    }
    return true;
}

// Must list every name that TakeValue handles itself. One left out would be refused as unknown
// before TakeValue saw it.
bool TakesValue(const std::string& name) {
    for (const char* n : {"--guard", "--fill", "--encoding", "--out-dir", "-o", "--output"}) {
        if (name == n) {
            return true;
        }
    }
    return IsInputOption(name);
}

bool TakeSwitch(const std::string& a, RedactOptions& o) {
    // Maps the name to the flag it sets; null means it is no switch, which the caller reports as
    // an unknown option.
    bool* const flag = a == "--json"               ? &o.json
                       : a == "--show-keys"        ? &o.showKeys
                       : a == "--check"            ? &o.check
                       : a == "--in-place"         ? &o.inPlace
                       : a == "--parents"          ? &o.parents
                       : a == "--only-key-channel" ? &o.settings.onlyKeyChannel
                                                   : nullptr;
    if (flag != nullptr) {
        *flag = true;
    }
    return flag != nullptr;
}

struct Given {
    std::vector<std::string> names; // the arguments that are not options, in order
};

bool CheckStream(RedactOptions& o, const Given& g, std::string& error) {
    o.mode = RedactOptions::Mode::Stream;
    // Only the first name is known to be "-" here, so the count and the second name still need
    // checking.
    if (g.names.size() != 2 || g.names[1] != "-") {
        error = "a stream goes from standard input to standard output: '- -'";
    } else if (o.filesFrom || o.outDir || o.parents || o.inPlace || o.jobsGiven) {
        error = "--files-from, --out-dir, --parents, --in-place and -j go with files, not with '- -'";
    } else if (o.check || o.encoding) {
        error = "--check and --encoding go with files: a stream is written as it came";
    } else if (o.layoutGiven && !o.rateGiven) {
        error = "--format and --channels describe headerless standard input: '- -' with --rate";
    }
    return error.empty();
}

// Settles which names are inputs and which is the output. With --in-place or --out-dir every name
// is an input; otherwise exactly two names are needed, and the second is the output.
bool CheckFiles(RedactOptions& o, const Given& g, std::string& error) {
    o.mode = RedactOptions::Mode::Files;
    o.inputs = g.names;
    if (o.rateGiven || o.layoutGiven) {
        error = "--rate, --format and --channels describe headerless standard input: '- -'";
    } else if (o.inPlace && o.outDir) {
        error = "--in-place rewrites each file where it is: it takes no --out-dir";
    } else if (o.parents && !o.outDir) {
        error = "--parents keeps the input's folders under --out-dir DIR: it goes with --out-dir";
    } else if (!o.inPlace && !o.outDir) {
        if (o.inputs.size() != 2 || o.filesFrom) {
            error = o.inputs.empty() && !o.filesFrom
                        ? "nothing to redact: give IN OUT, IN... --out-dir DIR, --in-place IN... or '- -' "
                          "(--help tells more)"
                        : "several inputs need --out-dir DIR (or --in-place); one input needs IN OUT";
            return false;
        }
        // "a.wav b.wav" leaves inputs holding a.wav and output holding b.wav.
        o.output = o.inputs[1];
        o.inputs.pop_back();
    } else if (o.inputs.empty() && !o.filesFrom) {
        error = "nothing to redact: give the input files, or --files-from LIST";
    }
    // Finds a "-" that is not the first name. It runs even after a failed check above, and its
    // message then replaces the earlier one. In the IN OUT form the output has already left the
    // list, so "a.wav -" is caught by the next check instead.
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
        // After "--" an argument is taken whole, without splitting, so a file name that looks like
        // an option stays intact.
        const OptionArgument option = optionsEnd ? OptionArgument{args[i], std::nullopt} : SplitOptionArgument(args[i]);
        const std::string& a = option.name;
        // A value attached to a name that takes none is refused, rather than dropped while the
        // switch is set.
        if (option.value && !TakesValue(a)) {
            error = "unknown option '" + args[i] + "' (--help lists them)";
            return false;
        }
        // A lone "-" and an empty argument count as names, not options.
        if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
            given.names.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (TakesValue(a)) {
            std::string value;
            if (!TakeOptionValue(args, i, option, value, error) || !TakeValue(a, value, o, error)) {
                return false;
            }
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (!TakeSwitch(a, o)) {
            error = "unknown option '" + a + "' (--help lists them)";
            return false;
        }
    }
    // Help wins over version, and both skip the combination checks. A bad option anywhere in the
    // arguments has already failed in the loop, though.
    if (help || version) {
        o.mode = help ? RedactOptions::Mode::Help : RedactOptions::Mode::Version;
        return true;
    }
    // IN -o OUT is IN OUT.
    if (o.output) {
        // Checked while output can only have come from -o, since CheckFiles sets the same field
        // later for IN OUT.
        if (given.names.size() != 1 || given.names[0] == "-" || o.outDir || o.inPlace || o.filesFrom) {
            error = "-o OUT names the output of one input file: IN -o OUT, without --out-dir or --in-place";
            return false;
        }
        // Rewriting to the two-name form lets CheckFiles handle both spellings: "a.wav -o b.wav"
        // becomes the names a.wav and b.wav, and output is set again there. It also means that "-o
        // -" meets the same refusal as "a.wav -".
        given.names.push_back(*o.output);
        o.output.reset();
    }
    // This holds after "--" too, where "-" is still a plain name.
    if (!given.names.empty() && given.names[0] == "-") {
        return CheckStream(o, given, error);
    }
    return CheckFiles(o, given, error);
}
