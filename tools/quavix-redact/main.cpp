// quavix-redact: masks the DTMF keys in sound files and live streams, and reports where.
#include "RedactBatch.h"
#include "RedactOptions.h"
#include "RedactReport.h"
#include "platform/FileReplacement.h"
#include "redact/StreamRedact.h"
#include "tools/common/FileList.h"
#include "tools/common/ToolDiagnostics.h"
#include "tools/common/ToolFailure.h"
#include "tools/common/ToolOutput.h"

#include "QuavixVersion.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

int Failure(const std::string& what) {
    return ToolFailure("quavix-redact", what);
}

// The report goes through the one standard-output writer: a full disk is noticed. A closed pipe
// is a write error rather than a signal that would end the program between a temporary file and
// its rename; Ctrl-C and kill remove the temporary files before the program ends.
int RedactFiles(const RedactOptions& options) {
    std::signal(SIGPIPE, SIG_IGN);
    RemoveTemporaryFilesOnStopSignals();
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::vector<std::string> names = options.inputs;
    if (options.filesFrom) {
        std::string error;
        if (!ReadFileList(*options.filesFrom, names, error)) {
            return Failure(*options.filesFrom + ": " + error);
        }
    }
    return FinishOutput("quavix-redact", CRedactBatch(options, std::move(names)).Run());
}

// Standard output carries the sound: the report goes to standard error, a line as each span is
// written whole.
int RedactStdin(const RedactOptions& options) {
    std::signal(SIGPIPE, SIG_IGN); // a reader gone is a write error, with its line
    std::optional<WavStreamFormat> raw;
    if (options.rateGiven) {
        raw = WavStreamFormat{options.format, options.rate, options.channels};
    }
    const ReportStyle style{options.json, options.showKeys, false, options.settings.onlyKeyChannel, "-"};
    const std::string error =
        RedactStream(STDIN_FILENO, STDOUT_FILENO, raw, options.settings, [&](const RedactSpan& span, std::uint32_t rate) {
            if (span.suspect) {
                return; // masked, but no validated press: the report keeps the presses
            }
            std::string line;
            AppendSpanLine(line, style, span, rate);
            std::fputs(line.c_str(), stderr);
        });
    return error.empty() ? 0 : Failure("standard input: " + error);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    RedactOptions options;
    std::string error;
    if (!ParseRedactOptions(args, options, error)) {
        return Failure(error);
    }
    // The file layer's reports stay off the terminal: a file that fails gets its one line.
    CToolDiagnostics diagnostics(CToolDiagnostics::DetectorTraceOnly{});
    try {
        switch (options.mode) {
        case RedactOptions::Mode::Help:
            WriteOut(RedactHelpText());
            return FinishOutput("quavix-redact", 0);
        case RedactOptions::Mode::Version:
            WriteOut(std::string("quavix-redact ") + kQuavixVersion + "\n");
            return FinishOutput("quavix-redact", 0);
        case RedactOptions::Mode::Files:
            return RedactFiles(options);
        case RedactOptions::Mode::Stream:
            return RedactStdin(options);
        }
    } catch (const std::exception& e) {
        return Failure(std::string("unexpected failure: ") + e.what());
    }
    return 0;
}
