/*
 * Turns program arguments into the fields of CCommandLineInfo and supplies the usage text.
 * ParseCommandLine strips one leading "/" or "-" from each argument and hands the rest to
 * ParseParam, which matches it against the known switches and sets a field. Nothing is carried out
 * or printed here; the caller reads the fields afterwards.
 */
#include "ui/CommandLineInfo.h"

#include <algorithm>
#include <cctype>

namespace {
// Equal lengths are checked first, because std::equal reads as many characters from word as a has.
// The casts are needed since tolower is undefined for negative char values.
bool SameWord(const std::string& a, const char* b) {
    const std::string word(b);
    return a.size() == word.size() && std::equal(a.begin(), a.end(), word.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

void CCommandLineInfo::ParseParam(const std::string& param, bool flag) {
    if (!flag) {
        // The first file name stays; later ones are dropped, unlike the shell command, where the
        // last switch wins.
        if (m_strFileName.empty())
            m_strFileName = param;
        return;
    }
    // The chain has no final else: an unknown switch changes nothing and raises no error.
    if (param == "pt") {
        m_nShellCommand = FilePrintTo;
    } else if (param == "p") {
        m_nShellCommand = FilePrint;
    } else if (param == "dde") {
        m_nShellCommand = FileDDE;
    } else if (SameWord(param, "Register") || SameWord(param, "Regserver")) {
        m_nShellCommand = AppRegister;
    } else if (SameWord(param, "RegisterPerUser") || SameWord(param, "RegserverPerUser")) {
        m_nShellCommand = AppRegister;
        // Set here and never cleared by a later switch: /RegisterPerUser followed by /Unregister
        // ends as AppUnregister with this flag still true.
        m_bRegisterPerUser = true;
    } else if (SameWord(param, "Unregister") || SameWord(param, "Unregserver")) {
        m_nShellCommand = AppUnregister;
    } else if (SameWord(param, "UnregisterPerUser") || SameWord(param, "UnregserverPerUser")) {
        m_nShellCommand = AppUnregister;
        m_bRegisterPerUser = true;
    } else if (SameWord(param, "Embedding")) {
        m_bRunEmbedded = true;
    } else if (SameWord(param, "Automation")) {
        m_bRunAutomated = true;
    } else if (SameWord(param, "-start") || SameWord(param, "start")) {
        // Only one leading character was stripped, so "--start" arrives as "-start", while
        // "/Start" arrives as "Start".
        m_bStartCapture = true;
    } else if (param == "-help" || param == "h" || param == "?") {
        m_bShowHelp = true;
    } else if (param == "-version") {
        m_bShowVersion = true;
    }
}

void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // The empty check must come before front(), which is undefined on an empty string. A lone
        // "-" becomes a switch with an empty word, which matches nothing.
        const bool flag = !arg.empty() && (arg.front() == '/' || arg.front() == '-');
        info.ParseParam(flag ? arg.substr(1) : arg, flag);
    }
}

std::string CommandLineUsage(const std::string& program) {
    return "Usage: " + program +
           " [--start | switch]\n"
           "Listens to a sound-capture device and shows the DTMF keys it hears.\n"
           "\n"
           "Without a switch the main window opens; closing it ends the program. It opens with\n"
           "the input device, rate, channel mode, settings and window position of the last run.\n"
           "  --start, /Start             start capturing at once (for a computer that listens\n"
           "                              all day, started at login)\n"
           "\n"
           "Switches begin with / or - and may be written in any case:\n"
           "  /Register, /Regserver       write the program's registration and end\n"
           "  /Unregister, /Unregserver   remove the program's registration and end\n"
           "  /RegisterPerUser, /RegserverPerUser, /UnregisterPerUser, /UnregserverPerUser\n"
           "                              the same, for the current user\n"
           "  /Embedding, /Automation     run without a window until terminated\n"
           "  --help, -h, /?              show this text\n"
           "  --version                   show the program's name and version\n"
           "\n"
           "The registration is kept in $QUAVIX_REGISTRY_FILE, or else in\n"
           "<configuration folder>/Quavix/registry.ini.\n"
           "The window's settings are kept in $XDG_CONFIG_HOME/Quavix/quavix.ini\n"
           "(~/.config/Quavix/quavix.ini without XDG_CONFIG_HOME).\n"
           "QUAVIX_AUDIO=pulse|portaudio|simulated chooses the sound system.\n";
}
