#pragma once
// One captured frame taken apart down to UDP: link layer (Ethernet with or without 802.1Q/QinQ
// tags, Linux cooked capture SLL and SLL2, raw IP, BSD loopback), IPv4 or IPv6, UDP. IP
// fragments are not reassembled.
//
// Threads: plain functions without state; any thread.
#include "netcapture/StreamId.h"

#include <cstddef>
#include <cstdint>

struct CUdpDatagram {
    CEndpoint src;
    CEndpoint dst;
    const std::uint8_t* payload = nullptr; // into the frame
    std::size_t size = 0;
};

enum class FrameVerdict {
    Udp,       // a whole UDP datagram
    Other,     // not UDP over IP (ARP, TCP, ICMP, ...)
    Fragment,  // a piece of a fragmented IP packet
    Cut,       // the capture holds less of the frame than its headers or UDP length need
};

// Whether the link type (pcap_datalink) is one that TakeApartFrame reads.
bool IsKnownLinkType(int linkType);
// Takes apart bytes (caplen of them) of a frame of linkType into out.
FrameVerdict TakeApartFrame(int linkType, const std::uint8_t* bytes, std::size_t caplen, CUdpDatagram& out);
