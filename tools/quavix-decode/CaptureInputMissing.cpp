// quavix-decode without the capture reader (QUAVIX_WITH_NETCAPTURE off: no libpcap, as on
// Windows): a capture file is still told by its magic, and refused with the reason instead of
// being taken for a sound file that cannot be read.
#include "CaptureInput.h"

#include "netcapture/CaptureMagic.h"

bool IsCaptureInput(const std::string& path) {
    return IsCaptureFile(path);
}

std::string DecodeCapture(const std::string&, const DecodeOptions&, const std::string&, const OutputFlush&,
                          SourceProgress*, std::vector<std::string>&) {
    return "a network capture (pcap or pcapng): this build reads none (it was built without libpcap)";
}
