#include "netcapture/CaptureMagic.h"

#include "platform/Utf8Path.h"

#include <cstdio>
#include <filesystem>

bool IsCaptureMagic(const std::uint8_t* b, std::size_t size) {
    if (size < 4) {
        return false;
    }
    const std::uint32_t magic = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                                static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    switch (magic) {
    case 0xA1B2C3D4: // pcap, microseconds, either byte order
    case 0xD4C3B2A1:
    case 0xA1B23C4D: // pcap, nanoseconds
    case 0x4D3CB2A1:
    case 0x0A0D0D0A: // pcapng section header block
        return true;
    default:
        return false;
    }
}

bool IsCaptureFile(const std::string& path) {
    // Only a regular file is looked at: opening a FIFO to peek would wait for its writer, and
    // its first bytes could not be read again by whichever reader takes it.
    std::error_code error;
    if (path == "-" || !std::filesystem::is_regular_file(Utf8Path(path), error)) {
        return false;
    }
    std::FILE* file = OpenUtf8File(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return IsCaptureMagic(head, got);
}
