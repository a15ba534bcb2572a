#pragma once
// The fixed RTP header (version 2) and where its payload lies, CSRC list, header extension
// and padding taken off.
//
// Threads: plain function without state; any thread.
#include <cstddef>
#include <cstdint>

struct CRtpPacket {
    bool marker = false;
    std::uint8_t payloadType = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t size = 0;
};

// False when the bytes are not an RTP packet of version 2 with a media payload type (RTCP's
// packet types, which share the ports in multiplexed sessions, are refused too).
bool ParseRtp(const std::uint8_t* bytes, std::size_t size, CRtpPacket& out);
