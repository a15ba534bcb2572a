#include "netcapture/RtpPacket.h"

bool ParseRtp(const std::uint8_t* p, std::size_t n, CRtpPacket& out) {
    if (n < 12 || (p[0] >> 6) != 2) {
        return false;
    }
    out.marker = (p[1] & 0x80) != 0;
    out.payloadType = p[1] & 0x7F;
    if (out.payloadType >= 72 && out.payloadType <= 76) { // RTCP SR, RR, SDES, BYE, APP
        return false;
    }
    out.sequence = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
    out.timestamp = static_cast<std::uint32_t>(p[4]) << 24 | static_cast<std::uint32_t>(p[5]) << 16 |
                    static_cast<std::uint32_t>(p[6]) << 8 | p[7];
    out.ssrc = static_cast<std::uint32_t>(p[8]) << 24 | static_cast<std::uint32_t>(p[9]) << 16 |
               static_cast<std::uint32_t>(p[10]) << 8 | p[11];
    std::size_t at = 12 + static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if ((p[0] & 0x10) != 0) { // header extension: 4 bytes, then its length in words
        if (n < at + 4) {
            return false;
        }
        at += 4 + (static_cast<std::size_t>(p[at + 2]) << 8 | p[at + 3]) * 4;
    }
    std::size_t end = n;
    if ((p[0] & 0x20) != 0) { // padding: its count in the last byte
        const std::size_t pad = p[n - 1];
        if (pad == 0 || pad > n) {
            return false;
        }
        end = n - pad;
    }
    if (at > end) {
        return false;
    }
    out.payload = p + at;
    out.size = end - at;
    return true;
}
