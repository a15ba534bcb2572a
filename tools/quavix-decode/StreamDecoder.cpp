/*
 * Runs the decoder over recorded input and turns the outcome into an exit status. Standard input
 * is opened as raw or headed sound and decoded on the calling thread, with text written out and
 * progress shown from the flush callback. Named files, with those of an optional list, are handed
 * to the batch decoder. Both paths first set up diagnostics, which receive trace text when tracing
 * is on.
 */
#include "StreamDecoder.h"

#include "BatchDecoder.h"
#include "DecodeDiagnostics.h"
#include "DecodeLane.h"
#include "tools/common/ProgressLine.h"
#include "SourceDecoder.h"
#include "soundfile/SoundFileOpen.h"

#include "tools/common/ToolOutput.h"

#include <cstdio>

#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Gives an empty function when tracing is off. Otherwise the target is looked up at each call, so
// text goes to whichever output is current then, and is dropped when there is none.
std::function<void(std::string_view)> TraceRoute(const DecodeOptions& options) {
    if (!options.trace) {
        return nullptr;
    }
    return [](std::string_view text) {
        if (CDecodeOutput* target = TraceTarget()) {
            target->OnTrace(text);
        }
    };
}

// Whether standard input is a pipe, a terminal or a socket, whose sound may come as it is
// made: its lines are flushed as they come. A regular file is decoded as fast as files are.
bool LiveInput() {
    struct stat info {};
    // A failed fstat counts as live: flushing too often costs a little speed, while holding back
    // lines would delay keys.
    return fstat(fileno(stdin), &info) != 0 || !S_ISREG(info.st_mode);
}

} // namespace

int DecodeStdin(const DecodeOptions& options) {
#if defined(_WIN32)
    // Text mode on Windows would translate line ends and take a 0x1A byte for the end of input,
    // which corrupts binary sound.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    CDecodeDiagnostics diagnostics(TraceRoute(options));
    std::string error;
    if (options.rateGiven && !options.channelsGiven) {
        // A live pipe never ends, so the warning at its end comes too late for a wrong guess.
        DecodeNote("reading standard input as " + std::to_string(options.channels) + " channels of " +
                   RawFormatName(options.format) + " at " + std::to_string(options.rate) +
                   " Hz; --channels 1 for mono");
    }
    // A given rate is what selects headerless input; without it the stream's own header must
    // describe the sound.
    auto source = options.rateGiven ? OpenRawStream(stdin, options.format, options.rate, options.channels, error)
                                    : OpenSoundStream(stdin, error);
    if (source == nullptr) {
        return DecodeFailure("standard input: " + error);
    }
    if (const std::string warning = SourceWarning(*source, options); !warning.empty()) {
        DecodeWarning("standard input", warning);
    }
    SourceProgress progress;
    CProgressLine line("quavix-decode");
    const bool live = LiveInput();
    // The callback returns false once writing fails. That stops the decoding with an empty reason,
    // so an output failure is not reported below as a fault of the input.
    const std::string reason = DecodeSource(*source, options, {},
                                            [&](std::string& text) {
                                                if (!WriteOut(text, live)) {
                                                    return false;
                                                }
                                                if (line.Due()) {
                                                    // Sound time, not wall time: 12000 frames at 8000 Hz
                                                    // show as 1.5 s.
                                                    char seconds[48];
                                                    std::snprintf(seconds, sizeof seconds, "standard input: %.1f s",
                                                                  static_cast<double>(progress.frames) / source->Rate());
                                                    line.Show(seconds);
                                                }
                                                return true;
                                            },
                                            &progress);
    // Written before the reason is checked, so that a failed input still gets its record, with the
    // reason in it.
    if (options.json) {
        std::string record;
        AppendFileRecord(record, "-", progress.presses, reason);
        WriteOut(record, live);
    }
    if (!reason.empty()) {
        return DecodeFailure("standard input: " + reason);
    }
    // Headerless samples read with the wrong layout give no key and no error: say how they were read.
    if (options.rateGiven && progress.frames > 0 && progress.presses == 0 && !OutputFailed()) {
        // Empty input does not get here, nor does a run whose output failed.
        DecodeWarning("standard input", "no key found; the input was read as " + std::to_string(options.channels) +
                                            (options.channels == 1 ? " channel" : " channels") + " at " +
                                            std::to_string(options.rate) + " Hz");
    }
    return 0;
}

int DecodeFiles(const DecodeOptions& options) {
    CDecodeDiagnostics diagnostics(TraceRoute(options));
    // A copy, because options is const and the list file's names are read into the same vector.
    std::vector<std::string> names = options.files;
    if (options.filesFrom) {
        std::string error;
        if (!ReadFileList(*options.filesFrom, names, error)) {
            return DecodeFailure(*options.filesFrom + ": " + error);
        }
    }
    return CBatchDecoder(options, std::move(names)).Run();
}
