#pragma once
// Who an RTP stream belongs to: source address and port, destination address and port, SSRC.
// Addresses are kept as 16 bytes (IPv4 in the first 4), so that the key hashes and compares
// as plain bytes.
//
// Threads: plain values; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct CEndpoint {
    std::array<std::uint8_t, 16> address{};
    bool v6 = false;
    std::uint16_t port = 0;

    bool operator==(const CEndpoint&) const = default;
    // "10.0.0.1:40000", "[2001:db8::1]:40000".
    std::string Text() const;
};

struct CStreamId {
    CEndpoint src;
    CEndpoint dst;
    std::uint32_t ssrc = 0;

    bool operator==(const CStreamId&) const = default;
    // "10.0.0.1:40000>10.0.0.2:40002 0x1234abcd", the label of the stream's lines.
    std::string Text() const;
};

struct CEndpointHash {
    std::size_t operator()(const CEndpoint& e) const;
};
struct CStreamIdHash {
    std::size_t operator()(const CStreamId& id) const;
};
