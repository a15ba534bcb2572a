#include "netcapture/UdpDatagram.h"

#include <cstring>

namespace {

// Link types as pcap_datalink reports them.
constexpr int kNull = 0;
constexpr int kEthernet = 1;
constexpr int kRaw = 12;       // DLT_RAW as Linux libpcap maps LINKTYPE_RAW
constexpr int kRawAlt = 14;    // DLT_RAW on some BSDs
constexpr int kLoop = 108;
constexpr int kRawLinkType = 101;
constexpr int kSll = 113;
constexpr int kIpv4 = 228;
constexpr int kIpv6 = 229;
constexpr int kSll2 = 276;

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherIpv6 = 0x86DD;
constexpr std::uint8_t kProtoUdp = 17;

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

FrameVerdict TakeUdp(const std::uint8_t* p, std::size_t n, std::size_t ipPayloadLength, CUdpDatagram& out) {
    if (n < 8) {
        return FrameVerdict::Cut;
    }
    out.src.port = Be16(p);
    out.dst.port = Be16(p + 2);
    const std::size_t length = Be16(p + 4);
    if (length < 8 || length > ipPayloadLength) {
        return FrameVerdict::Other; // a broken header: nothing to trust in it
    }
    if (length > n) {
        return FrameVerdict::Cut;
    }
    out.payload = p + 8;
    out.size = length - 8;
    return FrameVerdict::Udp;
}

FrameVerdict TakeIpv4(const std::uint8_t* p, std::size_t n, CUdpDatagram& out) {
    if (n < 20) {
        return FrameVerdict::Cut;
    }
    const std::size_t header = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    const std::size_t total = Be16(p + 2);
    if (header < 20 || total < header) {
        return FrameVerdict::Other;
    }
    if (n < header) {
        return FrameVerdict::Cut;
    }
    if ((Be16(p + 6) & 0x3FFF) != 0) { // more fragments, or an offset
        return p[9] == kProtoUdp ? FrameVerdict::Fragment : FrameVerdict::Other;
    }
    if (p[9] != kProtoUdp) {
        return FrameVerdict::Other;
    }
    out.src = CEndpoint{};
    out.dst = CEndpoint{};
    std::memcpy(out.src.address.data(), p + 12, 4);
    std::memcpy(out.dst.address.data(), p + 16, 4);
    return TakeUdp(p + header, n - header, total - header, out);
}

FrameVerdict TakeIpv6(const std::uint8_t* p, std::size_t n, CUdpDatagram& out) {
    if (n < 40) {
        return FrameVerdict::Cut;
    }
    std::size_t payloadLength = Be16(p + 4);
    std::uint8_t next = p[6];
    out.src = CEndpoint{};
    out.dst = CEndpoint{};
    out.src.v6 = out.dst.v6 = true;
    std::memcpy(out.src.address.data(), p + 8, 16);
    std::memcpy(out.dst.address.data(), p + 24, 16);
    std::size_t at = 40;
    // Extension headers before UDP: hop-by-hop, routing, destination options; a fragment
    // header means a piece.
    for (int hops = 0; hops < 8; ++hops) {
        if (next == kProtoUdp) {
            return TakeUdp(p + at, n - at, payloadLength, out);
        }
        if (next == 44) {
            return FrameVerdict::Fragment;
        }
        if (next != 0 && next != 43 && next != 60) {
            return FrameVerdict::Other;
        }
        if (n < at + 8) {
            return FrameVerdict::Cut;
        }
        const std::size_t length = (static_cast<std::size_t>(p[at + 1]) + 1) * 8;
        if (length > payloadLength) {
            return FrameVerdict::Other;
        }
        next = p[at];
        at += length;
        payloadLength -= length;
        if (at > n) {
            return FrameVerdict::Cut;
        }
    }
    return FrameVerdict::Other;
}

FrameVerdict TakeIp(const std::uint8_t* p, std::size_t n, CUdpDatagram& out) {
    if (n < 1) {
        return FrameVerdict::Cut;
    }
    switch (p[0] >> 4) {
    case 4:
        return TakeIpv4(p, n, out);
    case 6:
        return TakeIpv6(p, n, out);
    default:
        return FrameVerdict::Other;
    }
}

FrameVerdict TakeByEtherType(std::uint16_t type, const std::uint8_t* p, std::size_t n, CUdpDatagram& out) {
    switch (type) {
    case kEtherIpv4:
        return TakeIpv4(p, n, out);
    case kEtherIpv6:
        return TakeIpv6(p, n, out);
    default:
        return FrameVerdict::Other;
    }
}

FrameVerdict TakeEthernet(const std::uint8_t* p, std::size_t n, CUdpDatagram& out) {
    std::size_t at = 12;
    // 802.1Q and 802.1ad tags, stacked any number of times the frame holds.
    for (;;) {
        if (n < at + 2) {
            return FrameVerdict::Cut;
        }
        const std::uint16_t type = Be16(p + at);
        if (type != 0x8100 && type != 0x88A8 && type != 0x9100) {
            return TakeByEtherType(type, p + at + 2, n - at - 2, out);
        }
        at += 4;
    }
}

} // namespace

bool IsKnownLinkType(int linkType) {
    switch (linkType) {
    case kNull:
    case kEthernet:
    case kRaw:
    case kRawAlt:
    case kLoop:
    case kRawLinkType:
    case kSll:
    case kIpv4:
    case kIpv6:
    case kSll2:
        return true;
    default:
        return false;
    }
}

FrameVerdict TakeApartFrame(int linkType, const std::uint8_t* p, std::size_t n, CUdpDatagram& out) {
    switch (linkType) {
    case kEthernet:
        return TakeEthernet(p, n, out);
    case kSll:
        return n < 16 ? FrameVerdict::Cut : TakeByEtherType(Be16(p + 14), p + 16, n - 16, out);
    case kSll2:
        return n < 20 ? FrameVerdict::Cut : TakeByEtherType(Be16(p), p + 20, n - 20, out);
    case kNull:
    case kLoop:
        // The address family in the host order of the capturing machine: either order, any
        // family that is not IP is dropped by the version check.
        return n < 4 ? FrameVerdict::Cut : TakeIp(p + 4, n - 4, out);
    case kRaw:
    case kRawAlt:
    case kRawLinkType:
    case kIpv4:
    case kIpv6:
        return TakeIp(p, n, out);
    default:
        return FrameVerdict::Other;
    }
}
