#include "netcapture/SessionTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include <arpa/inet.h>

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A SIP request line ("INVITE sip:... SIP/2.0") or status line ("SIP/2.0 200 OK").
bool IsSipStart(std::string_view text) {
    const std::string_view first = text.substr(0, text.find('\n'));
    if (StartsWith(first, "SIP/2.0 ")) {
        return true;
    }
    const std::size_t space = first.find(' ');
    if (space == 0 || space == std::string_view::npos ||
        !std::all_of(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(space),
                     [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return false;
    }
    return first.find(" SIP/2.0") != std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

RtpCodec CodecByName(std::string_view name) {
    if (EqualsNoCase(name, "PCMU")) {
        return RtpCodec::Pcmu;
    }
    if (EqualsNoCase(name, "PCMA")) {
        return RtpCodec::Pcma;
    }
    if (EqualsNoCase(name, "G722")) {
        return RtpCodec::G722;
    }
    if (EqualsNoCase(name, "telephone-event")) {
        return RtpCodec::TelephoneEvent;
    }
    if (EqualsNoCase(name, "CN")) {
        return RtpCodec::ComfortNoise;
    }
    return RtpCodec::Other;
}

template <typename T>
bool Number(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end != text.data();
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) {
            words.push_back(line.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

// "IN IP4 10.0.0.1" or "IN IP6 2001:db8::1".
bool ParseConnection(std::string_view value, CEndpoint& endpoint) {
    const auto words = Words(value);
    if (words.size() < 3) {
        return false;
    }
    std::string address(words[2].substr(0, words[2].find('/'))); // a multicast TTL after '/'
    endpoint.v6 = words[1] == "IP6";
    endpoint.address = {};
    return inet_pton(endpoint.v6 ? AF_INET6 : AF_INET, address.c_str(), endpoint.address.data()) == 1;
}

struct Media {
    std::uint16_t port = 0;
    bool hasConnection = false;
    CEndpoint connection;
    CPayloadMap map;
};

} // namespace

RtpCodec CSessionTable::StaticCodec(std::uint8_t payloadType) {
    switch (payloadType) {
    case 0:
        return RtpCodec::Pcmu;
    case 8:
        return RtpCodec::Pcma;
    case 9:
        return RtpCodec::G722;
    case 13:
        return RtpCodec::ComfortNoise;
    default:
        return payloadType < 96 ? RtpCodec::Other : RtpCodec::Unknown;
    }
}

bool CSessionTable::TakeSip(const std::uint8_t* bytes, std::size_t size, std::int64_t now) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (size < 12 || !IsSipStart(text)) {
        return false;
    }
    std::size_t body = text.find("\r\n\r\n");
    body = body != std::string_view::npos ? body + 4 : text.find("\n\n");
    if (body != std::string_view::npos && body < size) {
        TakeSdp(text.substr(body), now);
    }
    return true;
}

void CSessionTable::TakeSdp(std::string_view sdp, std::int64_t now) {
    bool sessionHasConnection = false;
    CEndpoint session;
    std::vector<Media> media;
    bool inAudio = false;
    for (std::size_t at = 0; at < sdp.size();) {
        std::size_t end = std::min(sdp.find('\n', at), sdp.size());
        std::string_view line = sdp.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() < 2 || line[1] != '=') {
            continue;
        }
        const std::string_view value = line.substr(2);
        if (line[0] == 'm') {
            const auto words = Words(value);
            inAudio = words.size() >= 3 && words[0] == "audio";
            if (!inAudio) {
                continue;
            }
            Media m;
            if (!Number(words[1], m.port)) {
                inAudio = false;
                continue;
            }
            for (std::size_t w = 3; w < words.size(); ++w) { // the formats: static ones mean themselves
                unsigned type = 0;
                if (Number(words[w], type) && type < 128) {
                    m.map.codec[type] = StaticCodec(static_cast<std::uint8_t>(type));
                    m.map.clock[type] = 8000;
                }
            }
            media.push_back(m);
        } else if (line[0] == 'c') {
            CEndpoint c;
            if (!ParseConnection(value, c)) {
                continue;
            }
            if (media.empty()) {
                sessionHasConnection = true;
                session = c;
            } else if (inAudio) {
                media.back().hasConnection = true;
                media.back().connection = c;
            }
        } else if (line[0] == 'a' && inAudio && StartsWith(value, "rtpmap:")) {
            // a=rtpmap:101 telephone-event/8000
            const auto words = Words(value.substr(7));
            unsigned type = 0;
            if (words.size() < 2 || !Number(words[0], type) || type >= 128) {
                continue;
            }
            const std::string_view encoding = words[1];
            const std::size_t slash = encoding.find('/');
            std::uint32_t clock = 8000;
            if (slash != std::string_view::npos) {
                Number(encoding.substr(slash + 1), clock);
            }
            const RtpCodec codec = CodecByName(encoding.substr(0, slash));
            media.back().map.codec[type] = codec;
            media.back().map.clock[type] = clock != 0 ? clock : 8000;
            if (codec == RtpCodec::TelephoneEvent) {
                m_EventTypes[type] = true;
            }
        }
    }
    for (Media& m : media) {
        if (m.port == 0 || (!m.hasConnection && !sessionHasConnection)) {
            continue; // a refused stream, or nowhere to find it
        }
        CEndpoint endpoint = m.hasConnection ? m.connection : session;
        endpoint.port = m.port;
        m_Endpoints[endpoint] = Entry{m.map, now};
    }
}

const CPayloadMap* CSessionTable::Find(const CEndpoint& endpoint, std::int64_t now) {
    const auto found = m_Endpoints.find(endpoint);
    if (found == m_Endpoints.end()) {
        return nullptr;
    }
    found->second.used = now;
    return &found->second.map;
}

void CSessionTable::Forget(std::int64_t oldest) {
    std::erase_if(m_Endpoints, [&](const auto& entry) { return entry.second.used < oldest; });
}
