#include "netcapture/StreamId.h"

#include <cstdio>

#include <arpa/inet.h>

std::string CEndpoint::Text() const {
    char name[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, address.data(), name, sizeof name);
    // An IPv6 address is bracketed so that its port stays readable.
    char text[INET6_ADDRSTRLEN + 16];
    std::snprintf(text, sizeof text, v6 ? "[%s]:%u" : "%s:%u", name, static_cast<unsigned>(port));
    return text;
}

std::string CStreamId::Text() const {
    char ssrcText[16];
    std::snprintf(ssrcText, sizeof ssrcText, "0x%08x", static_cast<unsigned>(ssrc));
    return src.Text() + ">" + dst.Text() + " " + ssrcText;
}

namespace {
// FNV-1a over the bytes that make the key.
std::uint64_t Mix(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 0x100000001b3ULL;
    }
    return h;
}
std::uint64_t MixEndpoint(std::uint64_t h, const CEndpoint& e) {
    h = Mix(h, e.address.data(), e.v6 ? 16 : 4);
    const std::uint8_t port[2] = {static_cast<std::uint8_t>(e.port >> 8), static_cast<std::uint8_t>(e.port)};
    return Mix(h, port, 2);
}
} // namespace

std::size_t CEndpointHash::operator()(const CEndpoint& e) const {
    return static_cast<std::size_t>(MixEndpoint(0xcbf29ce484222325ULL, e));
}

std::size_t CStreamIdHash::operator()(const CStreamId& id) const {
    std::uint64_t h = MixEndpoint(MixEndpoint(0xcbf29ce484222325ULL, id.src), id.dst);
    const std::uint8_t s[4] = {static_cast<std::uint8_t>(id.ssrc >> 24), static_cast<std::uint8_t>(id.ssrc >> 16),
                               static_cast<std::uint8_t>(id.ssrc >> 8), static_cast<std::uint8_t>(id.ssrc)};
    return static_cast<std::size_t>(Mix(h, s, 4));
}
