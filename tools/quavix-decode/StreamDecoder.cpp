#include "StreamDecoder.h"

#include "BatchDecoder.h"
#include "DecodeDiagnostics.h"
#include "DecodeLane.h"
#include "tools/common/ProgressLine.h"
#include "SourceDecoder.h"
#include "soundfile/SoundFileOpen.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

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

void WriteOut(std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    text.clear();
}

} // namespace

int DecodeStdin(const DecodeOptions& options) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    CDecodeDiagnostics diagnostics(TraceRoute(options));
    std::string error;
    auto source = options.rateGiven ? OpenRawStream(stdin, options.format, options.rate, options.channels)
                                    : OpenSoundStream(stdin, error);
    if (source == nullptr) {
        return DecodeFailure("standard input: " + error +
                             " (headerless samples need --rate R, with --format and --channels)");
    }
    SourceProgress progress;
    CProgressLine line("quavix-decode");
    const std::string reason = DecodeSource(*source, options, {},
                                            [&](std::string& text) {
                                                WriteOut(text);
                                                if (line.Due()) {
                                                    char seconds[48];
                                                    std::snprintf(seconds, sizeof seconds, "standard input: %.1f s",
                                                                  static_cast<double>(progress.frames) / source->Rate());
                                                    line.Show(seconds);
                                                }
                                            },
                                            &progress);
    std::fflush(stdout);
    return reason.empty() ? 0 : DecodeFailure("standard input: " + reason);
}

int DecodeFiles(const DecodeOptions& options) {
    CDecodeDiagnostics diagnostics(TraceRoute(options));
    std::vector<std::string> names = options.files;
    if (options.filesFrom) {
        std::string error;
        if (!ReadFileList(*options.filesFrom, names, error)) {
            return DecodeFailure(*options.filesFrom + ": " + error);
        }
    }
    return CBatchDecoder(options, std::move(names)).Run();
}
