/*
 * Turns the command line of the player into a checked PlayOptions. Parse walks the arguments once,
 * and TakeOption converts and stores each value while noting in Seen which kinds of option were
 * given. ChooseMode then derives the mode from those notes and refuses combinations that conflict.
 * Checks of a single value happen as it is read; checks that need several values wait until the
 * end, so the order of options does not matter to them.
 */
#include "PlayOptions.h"

#include "soundfile/SoundFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string_view>

namespace {

// Reads a whole decimal number from 0 to max. The first character must be a digit because strtoull
// would skip blanks and accept a sign, turning -1 into a huge positive number. On failure value
// keeps what it had.
bool ParseUnsigned(const char* text, unsigned long long max, unsigned long long& value) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    // Overflow shows in errno, which is why it is cleared before the call. The end check refuses
    // trailing text: 70ms stops at the m and fails.
    if (errno != 0 || *end != '\0' || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

// Reads a finite real number that takes up the whole text. Unlike ParseUnsigned it lets a sign
// through, which levels such as -10 need.
bool ParseReal(const char* text, double& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // strtod accepts inf and nan as words, so they need the separate finite check; 1e400 is
    // already caught through errno.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

// Which options were given, for the checks of their combinations.
struct Seen {
    bool list = false;
    bool synthesis = false; // --rate, --tone-ms, --gap-ms, --level-db, --twist-db
    bool keys = false;
    bool write = false;
    bool encoding = false;
};

// Stores one option that takes a value. value is null when the command line ended after the name.
// On false, error holds the reason and the caller stops parsing.
bool TakeOption(std::string_view name, const char* value, PlayOptions& o, Seen& seen, std::string& error) {
    unsigned long long number = 0;
    double real = 0.0;
    // Returns false so that a branch can set the error and leave in one statement. It prints
    // value, so it may be used only after the null check below.
    const auto bad = [&](const char* what) {
        error = std::string("bad value for ") + std::string(name) + ": " + value + " (" + what + ")";
        return false;
    };
    static constexpr std::string_view kKnown[] = {"--device", "--seconds",  "--keys",
                                                  "--write",  "--rate",     "--tone-ms",
                                                  "--gap-ms", "--level-db", "--twist-db", "--encoding"};
    // Tested before the value, so that a mistyped option at the end of the line is called unknown
    // rather than said to lack a value. A new option needs both an entry in this list and a branch
    // below; with the entry alone it would be accepted and ignored.
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
        error = "unknown option " + std::string(name) + " (see --help)";
        return false;
    }
    if (value == nullptr) {
        error = std::string("missing value for ") + std::string(name);
        return false;
    }
    if (name == "--device") {
        // The limit is the largest int, so the cast below cannot change the number. Whether such a
        // device exists is found out when playing starts.
        if (!ParseUnsigned(value, std::numeric_limits<int>::max(), number)) {
            return bad("a device index, 0 or more");
        }
        o.device = static_cast<int>(number);
    } else if (name == "--seconds") {
        if (!ParseReal(value, real) || real <= 0.0 || real > 1e6) {
            return bad("seconds above 0");
        }
        o.seconds = real;
    } else if (name == "--keys") {
        // Any text is taken here, even an empty one. The note in seen still selects a key
        // sequence, so --keys= is answered with the sequence check's own message about missing
        // keys.
        o.keys = value;
        seen.keys = true;
    } else if (name == "--write") {
        if (*value == '\0') {
            return bad("a file name");
        }
        o.output = value;
        seen.write = true;
    } else if (name == "--encoding") {
        // The lookup only validates the name; the text itself is what gets stored.
        if (!SoundEncodingByName(value)) {
            return bad("pcm16, mulaw, alaw or float");
        }
        o.encoding = value;
        seen.encoding = true;
    } else if (name == "--rate" || name == "--tone-ms" || name == "--gap-ms") {
        if (!ParseUnsigned(value, std::numeric_limits<std::uint32_t>::max(), number)) {
            return bad("a whole number");
        }
        // Picks the field to fill. The 32-bit limit above makes the cast lossless, while the real
        // bounds of rate and lengths are checked later by DtmfSequence::Check, together with the
        // other tone settings.
        auto& field = name == "--rate" ? o.tones.rate : name == "--tone-ms" ? o.tones.toneMs : o.tones.gapMs;
        field = static_cast<std::uint32_t>(number);
        seen.synthesis = true;
    } else if (name == "--level-db" || name == "--twist-db") {
        if (!ParseReal(value, real)) {
            return bad("a number of dB");
        }
        (name == "--level-db" ? o.tones.levelDb : o.tones.twistDb) = real;
        seen.synthesis = true;
    }
    return true;
}

// The mode from the options given, and the combinations that make no sense refused.
bool ChooseMode(PlayOptions& o, const Seen& seen, std::string& error) {
    if (seen.list) {
        if (seen.keys || seen.write || !o.file.empty() || seen.synthesis) {
            error = "--list-devices takes no other options";
            return false;
        }
        o.mode = PlayOptions::Mode::ListDevices;
        return true;
    }
    // Tested ahead of the key and file branches, so that it holds for both.
    if (seen.encoding && !seen.write) {
        error = "--encoding goes with --write";
        return false;
    }
    // From here on the keys decide: with them the run is a sequence to play or write, without them
    // a file to play.
    if (seen.keys) {
        if (!o.file.empty()) {
            error = "give either --keys or a file, not both";
            return false;
        }
        if (o.seconds) {
            error = "--seconds applies to playing a file; a key sequence plays once";
            return false;
        }
        if (seen.write && o.device) {
            error = "--write and --device exclude each other";
            return false;
        }
        // Runs after the whole line is read because its rules join several settings. At the
        // default level of -10 dB each tone peaks at about 0.316 of full scale, and the sum of
        // 0.632 passes; at -3 dB each peaks at about 0.708, and the sum of 1.416 is refused as
        // clipping.
        const std::string reason = DtmfSequence(o.tones).Check(o.keys);
        if (!reason.empty()) {
            error = reason;
            return false;
        }
        o.mode = seen.write ? PlayOptions::Mode::WriteKeys : PlayOptions::Mode::PlayKeys;
        return true;
    }
    // No keys were given, so options that shape or store a sequence have nothing to act on;
    // refusing them beats ignoring them.
    if (seen.write || seen.synthesis) {
        error = "--write, --rate, --tone-ms, --gap-ms, --level-db and --twist-db need --keys";
        return false;
    }
    if (o.file.empty()) {
        error = "nothing to play: give a wave file or --keys (see --help)";
        return false;
    }
    o.mode = PlayOptions::Mode::PlayFile;
    return true;
}

} // namespace

// Starts from fresh defaults, so nothing left in o from before survives. argv[0] is skipped as the
// program's name.
bool PlayOptions::Parse(int argc, const char* const* argv, PlayOptions& o, std::string& error) {
    o = PlayOptions{};
    Seen seen;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Returns at once, without the combination checks, so help works beside options that would
        // conflict. An error in an earlier argument is still reported first.
        if (arg == "--help" || arg == "-h") {
            o.mode = Mode::Help;
            return true;
        }
        if (arg == "--version") {
            o.mode = Mode::Version;
            return true;
        }
        // Only arguments that begin with two dashes are split, so a file called a=b.wav stays a
        // file name. The first equals sign ends the name, and later ones belong to the value.
        const auto equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string_view::npos;
        if (equals != std::string_view::npos) { // --name=value, as GNU tools take it
            const std::string_view name = arg.substr(0, equals);
            // These take no value and are missing from TakeOption's list, which would call them
            // unknown.
            if (name == "--help" || name == "--version" || name == "--list-devices") {
                error = std::string(name) + " takes no value";
                return false;
            }
            // Points into the argument itself, so the value keeps its terminating zero: in
            // --rate=8000 the sign is at index 6 and the value starts at 7.
            if (!TakeOption(name, argv[i] + equals + 1, o, seen, error)) {
                return false;
            }
        } else if (arg == "--list-devices") {
            seen.list = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone dash is too short for this branch and counts as a file name. The next
            // argument is consumed whatever it looks like, which is what lets --level-db -10 work.
            // At the end of the line null is passed, and TakeOption reports the missing value.
            if (!TakeOption(arg, i + 1 < argc ? argv[++i] : nullptr, o, seen, error)) {
                return false;
            }
        } else if (o.file.empty()) {
            o.file = argv[i];
        } else {
            error = "more than one file given: " + std::string(arg);
            return false;
        }
    }
    return ChooseMode(o, seen, error);
}

// A string literal, not to be freed. It repeats defaults and choices that live in code, such as
// the 8000 Hz, 70 ms and 50 ms of DtmfSequence::Settings, so a change there must be made here too.
const char* PlayOptions::Usage() {
    return "Usage: quavix-play [--device N] [--seconds S] FILE\n"
           "  or:  quavix-play --keys KEYS [--rate R] [--tone-ms T] [--gap-ms G] [--level-db L] [--twist-db W] "
           "[--write OUT [--encoding E] | --device N]\n"
           "  or:  quavix-play --list-devices\n"
           "Play a sound file in a loop, or synthesise a DTMF key sequence and write it to a file or play it once.\n"
           "\n"
           "Playing a file:\n"
           "  FILE                 a PCM wave file, or any format libsndfile reads (FLAC, Ogg, Opus, MP3,\n"
           "                       AU, AIFF, WAV in mu-law, float, ...), mono or stereo; played in a\n"
           "                       loop until Ctrl-C\n"
           "      --seconds S      stop after S seconds\n"
           "      --device N       the playback device by its index in --list-devices (default 0, the\n"
           "                       system's default device)\n"
           "\n"
           "Key sequences:\n"
           "      --keys KEYS      the keys: 0-9, A-D (or a-d), * and #; each is a tone pair of T ms\n"
           "                       followed by G ms of silence. Without --write the sequence is played\n"
           "                       once on the device, which stops when it has been heard\n"
           "      --rate R         the sample rate in Hz, 4000 to 384000 (default 8000)\n"
           "      --tone-ms T      the length of each tone pair in ms (default 70)\n"
           "      --gap-ms G       the silence after each tone pair in ms (default 50)\n"
           "      --level-db L     the level of each tone in dBFS (default -10)\n"
           "      --twist-db W     the column tone's level minus the row tone's, in dB (default 0)\n"
           "      --write OUT      write the sequence to OUT as stereo instead of playing it; '-'\n"
           "                       writes a wave file to standard output. OUT's extension picks the\n"
           "                       format: .wav, .au, .aiff, .caf, .w64, .rf64, .flac, .ogg (Vorbis),\n"
           "                       .opus or .mp3; any other name is a wave file\n"
           "      --encoding E     pcm16 (default), mulaw, alaw or float: the samples of a .wav, .au,\n"
           "                       .aiff, .caf, .w64 or .rf64\n"
           "\n"
           "Other:\n"
           "      --list-devices   list the playback devices, one per line: index and description\n"
           "  -h, --help           print the usage and the options, and exit\n"
           "      --version        print the program's name and version, and exit\n"
           "\n"
           "Every option that takes a value takes it as --name VALUE or --name=VALUE.\n"
           "QUAVIX_AUDIO=pulse|portaudio|simulated chooses the sound system.\n"
           "\n"
           "Exit status: 0 done, 2 bad input, a device failure or output that could not be written\n"
           "(one line on standard error).\n";
}
