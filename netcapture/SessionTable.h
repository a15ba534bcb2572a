#pragma once
// What the calls' SIP messages say about their media: for each audio endpoint an SDP names
// (the c= address and m=audio port), the payload types it maps (static ones by number,
// dynamic ones by a=rtpmap). Entries not used for a long time are forgotten, so that a long
// capture keeps only the calls around now.
//
// Threads: one thread (the one reading the capture).
#include "netcapture/StreamId.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

enum class RtpCodec : std::uint8_t { Unknown, Pcmu, Pcma, G722, TelephoneEvent, ComfortNoise, Other };

struct CPayloadMap {
    RtpCodec codec[128] = {}; // Unknown where the SDP does not say
    std::uint32_t clock[128] = {};
};

class CSessionTable {
public:
    // A UDP payload: when it is a SIP message with an SDP body, its audio endpoints are noted.
    // now: the packet's capture time in nanoseconds. True when it was SIP.
    bool TakeSip(const std::uint8_t* bytes, std::size_t size, std::int64_t now);
    // The map an SDP gave for this endpoint, or null. now marks it as used.
    const CPayloadMap* Find(const CEndpoint& endpoint, std::int64_t now);
    // Whether any SDP so far named this payload type telephone-event.
    bool AnyNamesEvent(std::uint8_t payloadType) const { return m_EventTypes[payloadType & 0x7F]; }
    // Forgets endpoints not used since before oldest.
    void Forget(std::int64_t oldest);
    std::size_t Size() const { return m_Endpoints.size(); }

    // What a payload type means without an SDP (the static types of RTP's audio profile).
    static RtpCodec StaticCodec(std::uint8_t payloadType);

private:
    struct Entry {
        CPayloadMap map;
        std::int64_t used = 0;
    };
    void TakeSdp(std::string_view sdp, std::int64_t now);

    std::unordered_map<CEndpoint, Entry, CEndpointHash> m_Endpoints;
    bool m_EventTypes[128] = {};
};
