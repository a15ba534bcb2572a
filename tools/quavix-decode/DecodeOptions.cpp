#include "DecodeOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

constexpr std::uint32_t kMinRate = 4000; // the highest tone, 1633 Hz, needs at least this
constexpr std::uint32_t kMaxRate = 384000;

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
    } else if (name == "--rate") {
        if (!ParseInteger(text, kMinRate, kMaxRate, integer)) {
            error = "--rate: '" + text + "' is not a sample rate from 4000 to 384000 Hz";
            return false;
        }
        o.rate = static_cast<std::uint32_t>(integer);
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
        const BankKernel kernels[] = {BankKernel::Auto, BankKernel::Plain, BankKernel::Baseline,
                                      BankKernel::Avx2};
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
    return true;
}

bool TakesValue(const std::string& name) {
    return name == "--channel" || name == "--rate" || name == "--device" || name == "--seconds" ||
           name == "--threshold" || name == "--twist-db" || name == "--snr-db" || name == "--kernel";
}

// The combinations that make sense: one source, and the source's own options only.
bool CheckCombination(const DecodeOptions& o, bool rateGiven, bool liveOnly, int sources,
                      std::string& error) {
    if (sources != 1) {
        error = sources == 0
                    ? "nothing to decode: give a FILE.wav, '-' with --rate, --live or --list-devices "
                      "(--help tells more)"
                    : "give only one of FILE.wav, '-', --live and --list-devices";
        return false;
    }
    if (o.mode == DecodeOptions::Mode::Stdin && !rateGiven) {
        error = "standard input needs its sample rate: --rate R";
        return false;
    }
    if (o.mode == DecodeOptions::Mode::File && rateGiven) {
        error = "--rate: a wave file brings its own sample rate";
        return false;
    }
    if (o.mode != DecodeOptions::Mode::Live && liveOnly) {
        error = "--device and --seconds go with --live";
        return false;
    }
    return true;
}

} // namespace

bool ParseDecodeOptions(const std::vector<std::string>& args, DecodeOptions& o, std::string& error) {
    bool rateGiven = false;
    bool liveOnly = false;
    int sources = 0;
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (TakesValue(a)) {
            if (i + 1 >= args.size()) {
                error = a + ": a value is missing";
                return false;
            }
            if (!TakeValue(a, args[++i], o, error)) {
                return false;
            }
            rateGiven = rateGiven || a == "--rate";
            liveOnly = liveOnly || a == "--device" || a == "--seconds";
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--events") {
            o.events = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--live" || a == "--list-devices") {
            o.mode = a == "--live" ? DecodeOptions::Mode::Live : DecodeOptions::Mode::ListDevices;
            ++sources;
        } else if (a == "-") {
            o.mode = DecodeOptions::Mode::Stdin;
            ++sources;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "' (--help lists them)";
            return false;
        } else {
            o.mode = DecodeOptions::Mode::File;
            o.file = a;
            ++sources;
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
    return CheckCombination(o, rateGiven, liveOnly, sources, error);
}

const char* DecodeHelpText() {
    return "usage: quavix-decode [options] FILE.wav     decode a RIFF WAVE file: PCM, 8 or 16 bits, mono or "
           "stereo\n"
           "       quavix-decode [options] --rate R -   raw signed 16-bit little-endian stereo from standard "
           "input\n"
           "       quavix-decode [options] --live [--device N] [--rate R] [--seconds S]   capture from a "
           "device\n"
           "       quavix-decode --list-devices         the capture devices, one per line: index and "
           "description\n"
           "\n"
           "options:\n"
           "  --channel M    channel mode: 0 left + right (default), 1 left, 2 right, 3 left - right\n"
           "  --threshold X  detection threshold, a linear power (default: by sample rate, 12 at 8000 Hz)\n"
           "  --twist-db D   twist limit in dB (default -4.34)\n"
           "  --snr-db D     signal/noise limit in dB (default -11.55)\n"
           "  --events       print every message of the detector (see below)\n"
           "  --trace        print the detector's trace line of every decision that writes one\n"
           "  --kernel K     auto (default), plain, baseline or avx2: the code that runs the filters;\n"
           "                 every kernel gives the same results\n"
           "  --device N     (--live) the capture device by its index in --list-devices (default 0)\n"
           "  --rate R       standard input and --live: the sample rate in Hz (--live default 8000)\n"
           "  --seconds S    (--live) stop after S seconds (default: at Ctrl-C, SIGINT or SIGTERM)\n"
           "  --help         this text\n"
           "  --version      the program's name and version\n"
           "\n"
           "A mono file feeds both channels; 8-bit samples are widened as (v - 128) * 256.\n"
           "\n"
           "Output, without --events or --trace: one line per key press, the time in seconds from the start\n"
           "of the input (3 decimals) and the key, for example \"1.275 5\". The time is that of the first\n"
           "decision that recognised the key; consecutive decisions that recognise the same key are one "
           "press.\n"
           "\n"
           "--events prints every message in posting order, one line each, where n is the number of frames\n"
           "taken so far, the current one included:\n"
           "  MAGNITUDES n p0 p1 p2 p3 p4 p5 p6 p7   the eight tone powers of a finished block (%.17g)\n"
           "  MAXIMUM n v                            the strongest power of the decision, as a float (%.9g)\n"
           "  KEY n c                                the key the decision recognised\n"
           "--trace prints the detector's own trace lines. With both, both appear, in order.\n"
           "\n"
           "Exit status: 0 done; 2 bad options, an unreadable or unsupported file, or a device failure\n"
           "(one line on standard error says which and why).\n";
}
