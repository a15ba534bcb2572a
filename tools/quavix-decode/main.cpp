// quavix-decode: finds DTMF key presses in sound files, standard input or a capture device,
// and prints the validated presses, the detector's own, its messages or its trace lines.
#include "DecodeDiagnostics.h"
#include "DecodeOptions.h"
#include "LiveDecoder.h"
#include "StreamDecoder.h"

#include "QuavixVersion.h"
#include "tools/common/ToolOutput.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int Run(const DecodeOptions& options) {
    switch (options.mode) {
    case DecodeOptions::Mode::Help:
        WriteOut(DecodeHelpText());
        return 0;
    case DecodeOptions::Mode::Version:
        WriteOut(std::string("quavix-decode ") + kQuavixVersion + "\n");
        return 0;
    case DecodeOptions::Mode::ListDevices:
        return ListDevices();
    case DecodeOptions::Mode::Live:
        std::setvbuf(stdout, nullptr, _IOLBF, 1 << 12); // keys as they come
        return DecodeLive(options);
    case DecodeOptions::Mode::Files:
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return DecodeFiles(options);
    case DecodeOptions::Mode::Stdin:
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return DecodeStdin(options);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    DecodeOptions options;
    std::string error;
    if (!ParseDecodeOptions(args, options, error)) {
        return DecodeFailure(error);
    }
    if (const std::string warning = DecodeOptionsWarning(options); !warning.empty()) {
        DecodeWarning({}, warning);
    }
    try {
        return FinishOutput("quavix-decode", Run(options));
    } catch (const std::exception& e) {
        return DecodeFailure(std::string("unexpected failure: ") + e.what());
    }
}
