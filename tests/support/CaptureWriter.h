#pragma once
// Network captures for tests, written by hand in both file formats libpcap reads: pcap
// (microsecond times, little-endian) and pcapng (one section, one interface, enhanced packet
// blocks). UDP datagrams over IPv4 or IPv6, framed as Ethernet (with or without 802.1Q tags),
// Linux cooked capture (SLL, SLL2) or raw IP. Beside it, RTP calls: G.711 audio packets from
// samples and RFC 4733 telephone-event packets, sequence numbers given in time order, so a
// test can drop, repeat or swap packets before writing them.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace quavix::test {

enum class CaptureFormat { Pcap, Pcapng };
enum class CaptureLink { Ethernet, EthernetVlan, Sll, Sll2, RawIp };

struct NetEndpoint {
    std::string address; // "10.0.0.1" or "2001:db8::1"
    std::uint16_t port = 0;
};

struct Datagram {
    std::int64_t ns = 0; // capture time, nanoseconds since 1970
    NetEndpoint src;
    NetEndpoint dst;
    std::vector<std::uint8_t> payload;
    bool fragment = false;   // IPv4 only: sent as the first fragment of a larger packet
    std::size_t keep = std::numeric_limits<std::size_t>::max(); // frame bytes the capture holds
};

class CCaptureWriter {
public:
    CCaptureWriter(CaptureFormat format, CaptureLink link);
    void Add(const Datagram& datagram);
    void Add(const std::vector<Datagram>& datagrams);
    // A frame of any link type's bytes as they stand (for a file of a link type of its own).
    void AddFrame(std::int64_t ns, const std::vector<std::uint8_t>& frame);
    // The file's bytes; a file whose link type is given as a number instead of the framing's.
    std::vector<std::uint8_t> Bytes(int linkTypeOverride = -1) const;
    // Streams the packets added so far to file (after the file's header when header) and
    // forgets them, for captures too large to hold. False when the write fails.
    bool Drain(std::FILE* file, bool header);
    // Writes the file, cut after cutAt bytes when given. False when it cannot be written.
    bool Save(const std::string& path, std::size_t cutAt = std::numeric_limits<std::size_t>::max(),
              int linkTypeOverride = -1) const;

private:
    std::vector<std::uint8_t> Frame(const Datagram& d) const;

    CaptureFormat m_Format;
    CaptureLink m_Link;
    struct Record {
        std::int64_t ns;
        std::vector<std::uint8_t> bytes;
        std::size_t originalLength;
    };
    std::vector<Record> m_Records;
};

// G.711 encoders (the standard segment rules), for audio payloads.
std::uint8_t LinearToMulaw(std::int16_t sample);
std::uint8_t LinearToAlaw(std::int16_t sample);

// One RTP flow: its addresses, SSRC and first sequence number and timestamp; its packets are
// collected in time order by the builder functions and numbered by Datagrams().
class CRtpFlow {
public:
    CRtpFlow(NetEndpoint src, NetEndpoint dst, std::uint32_t ssrc, std::int64_t startNs,
             std::uint16_t firstSequence = 1000, std::uint32_t firstTimestamp = 160000);

    // The left channel of stereo frames at 8 kHz as G.711 packets of 20 ms (payload type 0 for
    // µ-law, 8 for A-law), from timestamp offset tick on (samples since the flow's start).
    void Audio(const std::vector<std::int16_t>& stereoFrames, int payloadType, std::uint32_t tick = 0);
    // Packets of 20 ms of another codec's payload (bytes of 0x55), for a codec not decoded.
    void OpaqueAudio(int payloadType, std::size_t packets, std::size_t bytesPerPacket, std::uint32_t tick = 0);
    // Packets of 20 ms (160 ticks) of a codec's bytes as given, bytesPerPacket in each.
    void Encoded(int payloadType, const std::vector<std::uint8_t>& codes, std::size_t bytesPerPacket,
                 std::uint32_t tick = 0);
    // A telephone-event: start at tick, lasting ticks; an update every 50 ms, then endPackets
    // packets with the end bit (0: none). marker: the first packet carries it.
    void Event(int payloadType, int code, std::uint32_t tick, std::uint32_t ticks, bool marker, int endPackets,
               int volume = 10);
    // Every packet so far in order of sending time, numbered in that order.
    std::vector<Datagram> Datagrams() const;

private:
    struct Packet {
        std::int64_t ns;
        int payloadType;
        bool marker;
        std::uint32_t timestamp;
        std::vector<std::uint8_t> payload;
    };
    NetEndpoint m_Src;
    NetEndpoint m_Dst;
    std::uint32_t m_Ssrc;
    std::int64_t m_StartNs;
    std::uint16_t m_FirstSequence;
    std::uint32_t m_FirstTimestamp;
    std::vector<Packet> m_Packets;
};

// A SIP INVITE (or, with response, a 200 OK) carrying an SDP offer of audio at media:
// payload types with rtpmap lines "PT NAME/RATE" for each of rtpmaps.
std::vector<std::uint8_t> SipWithSdp(const NetEndpoint& media, const std::vector<std::string>& rtpmaps,
                                     bool response = false);

} // namespace quavix::test
