// libFuzzer target: quavix-decode's path for network captures, libpcap's readers of pcap and
// pcapng included, through the tool's own capture decoding (the stream and event logic, the
// SIP/SDP reader and the G.711 and G.722 decoders behind it).
//
// An input is the bytes of a capture file (the seeds are pcap and pcapng captures of calls
// with SIP, audio, telephone-events and odd link types). Whatever it holds, it is decoded or
// refused with a reason, never a crash or a hang.
#include "CaptureInput.h"
#include "DecodeOptions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string& ScratchFile() {
    static const std::string path = "/tmp/quavix-capture-fuzz-" + std::to_string(getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
    DecodeOptions options;
    std::string error;
    if (!ParseDecodeOptions({"--json", ScratchFile()}, options, error)) {
        std::abort();
    }
    std::string output;
    std::vector<std::string> warnings;
    const bool capture = IsCaptureInput(ScratchFile());
    if (capture) {
        error = DecodeCapture(ScratchFile(), options, "x", [&](std::string& text) {
                                  output += text;
                                  text.clear();
                                  return true;
                              },
                              nullptr, warnings);
    }
    return 0;
}
