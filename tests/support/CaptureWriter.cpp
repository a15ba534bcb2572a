/*
 * Turns UDP datagrams into a pcap or pcapng capture, and makes RTP and SIP payloads to fill them.
 * CRtpFlow gathers packets in whatever order its methods are called; Datagrams sorts them by time
 * and only then numbers them. CCaptureWriter wraps a datagram in UDP, IP and link headers and
 * keeps it as a record, and Bytes lays out the file header and the records in the order added, for
 * Save and Drain. Packet headers are big-endian, the capture's own headers little-endian.
 */
#include "CaptureWriter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace quavix::test {

namespace {

// Keeps the low 16 bits; anything above is dropped without notice.
void Put16(std::vector<std::uint8_t>& out, unsigned v) { // network order
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}
void Le16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

// A colon is in every textual IPv6 address and in no IPv4 one.
bool IsV6(const NetEndpoint& e) {
    return e.address.find(':') != std::string::npos;
}

// Appends 4 or 16 bytes, already in network order. Only numeric addresses pass: a host name
// throws.
void PutAddress(std::vector<std::uint8_t>& out, const NetEndpoint& e) {
    std::uint8_t bytes[16] = {};
    if (inet_pton(IsV6(e) ? AF_INET6 : AF_INET, e.address.c_str(), bytes) != 1) {
        throw std::invalid_argument("bad address " + e.address);
    }
    out.insert(out.end(), bytes, bytes + (IsV6(e) ? 16 : 4));
}

// The internet checksum of the UDP datagram with its pseudo header (addresses, protocol, length).
std::uint16_t UdpChecksum(const Datagram& d, const std::vector<std::uint8_t>& udp) {
    std::vector<std::uint8_t> sum;
    PutAddress(sum, d.src);
    PutAddress(sum, d.dst);
    // 17 is UDP. IPv6's pseudo header has wider fields, but their extra bytes are zero and add
    // nothing to the sum, so this layout serves both versions.
    Put16(sum, 17);
    Put16(sum, static_cast<unsigned>(udp.size()));
    sum.insert(sum.end(), udp.begin(), udp.end());
    // Pads an odd length to a whole word. With an even length the loop leaves this byte out: of 21
    // bytes it sums the first 20.
    sum.push_back(0);
    std::uint32_t total = 0;
    for (std::size_t i = 0; i + 1 < sum.size(); i += 2) {
        total += static_cast<std::uint32_t>(sum[i] << 8 | sum[i + 1]);
    }
    // Adding the carry can carry again: 0x2FFFE gives 0x10000, then 1.
    while (total > 0xFFFF) {
        total = (total & 0xFFFF) + (total >> 16);
    }
    const auto check = static_cast<std::uint16_t>(~total);
    // Zero in a UDP header means no checksum, so a computed zero is sent as 0xFFFF.
    return check == 0 ? 0xFFFF : check;
}

std::vector<std::uint8_t> IpPacket(const Datagram& d) {
    std::vector<std::uint8_t> udp;
    Put16(udp, d.src.port);
    Put16(udp, d.dst.port);
    Put16(udp, static_cast<unsigned>(8 + d.payload.size()));
    // The checksum field must be zero while the sum is taken; bytes 6 and 7 are filled in below.
    Put16(udp, 0);
    udp.insert(udp.end(), d.payload.begin(), d.payload.end());
    const std::uint16_t check = UdpChecksum(d, udp);
    udp[6] = static_cast<std::uint8_t>(check >> 8);
    udp[7] = static_cast<std::uint8_t>(check);
    std::vector<std::uint8_t> ip;
    if (IsV6(d.src)) {
        Put32(ip, 0x60000000);
        // IPv6 counts only what follows its header, while the IPv4 length below includes its own
        // 20 bytes.
        Put16(ip, static_cast<unsigned>(udp.size()));
        ip.push_back(17);
        ip.push_back(64);
        PutAddress(ip, d.src);
        PutAddress(ip, d.dst);
    } else {
        // Version 4 and a header of five 32-bit words, so the 20 bytes summed below are the whole
        // header.
        ip = {0x45, 0};
        Put16(ip, static_cast<unsigned>(20 + udp.size()));
        Put16(ip, 0x1234);
        // The flag is all that changes: the datagram is still written whole, at offset 0. The IPv6
        // branch does not look at fragment.
        Put16(ip, d.fragment ? 0x2000 : 0x4000); // more fragments, or don't fragment
        ip.push_back(64);
        ip.push_back(17);
        Put16(ip, 0);
        PutAddress(ip, d.src);
        PutAddress(ip, d.dst);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) {
            sum += static_cast<std::uint32_t>(ip[i] << 8 | ip[i + 1]);
        }
        // Two folds are enough: ten words add up to at most 0x9FFF6, so the first leaves at most
        // one more carry.
        sum = (sum & 0xFFFF) + (sum >> 16);
        sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = static_cast<std::uint8_t>(~sum >> 8);
        ip[11] = static_cast<std::uint8_t>(~sum);
    }
    ip.insert(ip.end(), udp.begin(), udp.end());
    return ip;
}

// The link type numbers that capture files use. A VLAN tag is part of the Ethernet frame, so it
// has no number of its own.
int LinkType(CaptureLink link) {
    switch (link) {
    case CaptureLink::Ethernet:
    case CaptureLink::EthernetVlan:
        return 1;
    case CaptureLink::Sll:
        return 113;
    case CaptureLink::Sll2:
        return 276;
    case CaptureLink::RawIp:
        return 101;
    }
    return 1;
}

} // namespace

CCaptureWriter::CCaptureWriter(CaptureFormat format, CaptureLink link) : m_Format(format), m_Link(link) {}

std::vector<std::uint8_t> CCaptureWriter::Frame(const Datagram& d) const {
    const std::vector<std::uint8_t> ip = IpPacket(d);
    const unsigned etherType = IsV6(d.src) ? 0x86DD : 0x0800;
    std::vector<std::uint8_t> f;
    switch (m_Link) {
    case CaptureLink::Ethernet:
    case CaptureLink::EthernetVlan:
        // Destination, then source address; the 0x02 in the first byte marks each as locally
        // administered.
        f = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01};
        if (m_Link == CaptureLink::EthernetVlan) {
            // The tag goes between the addresses and the EtherType, which moves 4 bytes further
            // on.
            Put16(f, 0x8100);
            Put16(f, 42); // VLAN 42
        }
        Put16(f, etherType);
        break;
    case CaptureLink::Sll:
        Put16(f, 0); // sent to us
        Put16(f, 1); // ARPHRD_ETHER
        // The address length; the address field is always 8 bytes, so two zeros follow the six
        // that count.
        Put16(f, 6);
        f.insert(f.end(), {0x02, 0, 0, 0, 0, 0x01, 0, 0});
        Put16(f, etherType);
        break;
    case CaptureLink::Sll2:
        // Unlike Sll, the protocol comes first and the header is 20 bytes, not 16.
        Put16(f, etherType);
        Put16(f, 0);
        Put32(f, 2); // interface index
        Put16(f, 1);
        f.push_back(0);
        f.push_back(6);
        f.insert(f.end(), {0x02, 0, 0, 0, 0, 0x01, 0, 0});
        break;
    case CaptureLink::RawIp:
        break;
    }
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

void CCaptureWriter::Add(const Datagram& d) {
    std::vector<std::uint8_t> frame = Frame(d);
    // Taken before the cut, so that a record shortened by keep still states its full length. A
    // keep beyond the frame changes nothing.
    const std::size_t length = frame.size();
    frame.resize(std::min(frame.size(), d.keep));
    m_Records.push_back({d.ns, std::move(frame), length});
}

void CCaptureWriter::Add(const std::vector<Datagram>& datagrams) {
    for (const Datagram& d : datagrams) {
        Add(d);
    }
}

// The frame is stored as given, so the caller must supply the link header that suits the writer's
// link type.
void CCaptureWriter::AddFrame(std::int64_t ns, const std::vector<std::uint8_t>& frame) {
    m_Records.push_back({ns, frame, frame.size()});
}

// A linkTypeOverride of 0 or more changes only the number in the file header; the frames keep the
// layout of m_Link.
std::vector<std::uint8_t> CCaptureWriter::Bytes(int linkTypeOverride) const {
    const auto link = static_cast<std::uint32_t>(linkTypeOverride >= 0 ? linkTypeOverride : LinkType(m_Link));
    std::vector<std::uint8_t> out;
    if (m_Format == CaptureFormat::Pcap) {
        // This magic number means times in microseconds, and its byte order tells a reader the
        // order of the other fields.
        Le32(out, 0xA1B2C3D4);
        Le16(out, 2);
        Le16(out, 4);
        Le32(out, 0);
        Le32(out, 0);
        Le32(out, 65535);
        Le32(out, link);
        for (const Record& r : m_Records) {
            // Seconds and microseconds, the rest cut off: 1'500'000'999 ns becomes 1 and 500000.
            Le32(out, static_cast<std::uint32_t>(r.ns / 1'000'000'000));
            Le32(out, static_cast<std::uint32_t>(r.ns % 1'000'000'000 / 1000));
            Le32(out, static_cast<std::uint32_t>(r.bytes.size()));
            Le32(out, static_cast<std::uint32_t>(r.originalLength));
            out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        }
        return out;
    }
    // Section header block: byte-order magic, version 1.0, section length unknown.
    Le32(out, 0x0A0D0D0A);
    // A block states its total length at both ends, so the two values must agree.
    Le32(out, 28);
    Le32(out, 0x1A2B3C4D);
    Le16(out, 1);
    Le16(out, 0);
    Le32(out, 0xFFFFFFFF);
    Le32(out, 0xFFFFFFFF);
    Le32(out, 28);
    // Interface description block: times in microseconds (the default resolution).
    Le32(out, 1);
    Le32(out, 20);
    Le16(out, link);
    Le16(out, 0);
    Le32(out, 65535);
    Le32(out, 20);
    for (const Record& r : m_Records) {
        // Packet data is padded to 4 bytes: 61 bytes take 64, and with 32 bytes of fixed fields
        // the block is 96 long. The captured length written below stays 61.
        const std::size_t padded = (r.bytes.size() + 3) / 4 * 4;
        const auto total = static_cast<std::uint32_t>(32 + padded);
        const auto micros = static_cast<std::uint64_t>(r.ns / 1000);
        Le32(out, 6);
        Le32(out, total);
        Le32(out, 0);
        // The high half of the time comes first, though each half is little-endian.
        Le32(out, static_cast<std::uint32_t>(micros >> 32));
        Le32(out, static_cast<std::uint32_t>(micros));
        Le32(out, static_cast<std::uint32_t>(r.bytes.size()));
        Le32(out, static_cast<std::uint32_t>(r.originalLength));
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        out.resize(out.size() + padded - r.bytes.size(), 0);
        Le32(out, total);
    }
    return out;
}

// Writes the records gathered so far and forgets them, even if the write fails. Passing header on
// the first call alone lets repeated calls build one continuous capture.
bool CCaptureWriter::Drain(std::FILE* file, bool header) {
    std::vector<std::uint8_t> bytes = Bytes();
    // 24 is the pcap file header; 48 is the section block's 28 bytes and the interface block's 20.
    // A change to either in Bytes must be made here too.
    const std::size_t skip = header ? 0 : (m_Format == CaptureFormat::Pcap ? 24 : 48);
    m_Records.clear();
    return std::fwrite(bytes.data() + skip, 1, bytes.size() - skip, file) == bytes.size() - skip;
}

// A cutAt below the full size leaves a file that can end within a record or header.
bool CCaptureWriter::Save(const std::string& path, std::size_t cutAt, int linkTypeOverride) const {
    const std::vector<std::uint8_t> bytes = Bytes(linkTypeOverride);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const std::size_t n = std::min(cutAt, bytes.size());
    const bool ok = std::fwrite(bytes.data(), 1, n, file) == n;
    // fclose stands first so that the file is closed even after a failed write, and its own
    // failure, such as a late flush, counts too.
    return std::fclose(file) == 0 && ok;
}

std::uint8_t LinearToMulaw(std::int16_t sample) {
    constexpr int kBias = 0x84;
    int v = sample;
    const int sign = v < 0 ? 0x80 : 0;
    // The clip keeps the biased value within 15 bits: 32635 + 132 is 32767.
    v = std::min(v < 0 ? -v : v, 32635) + kBias;
    int exponent = 7;
    // Finds the highest set bit. For 1000 the biased value is 1132, whose top bit 0x400 gives
    // exponent 3; the mantissa is 1 and the inverted code 0xCE.
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1) {
        --exponent;
    }
    const int mantissa = (v >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

std::uint8_t LinearToAlaw(std::int16_t sample) {
    int v = sample;
    const int sign = v >= 0 ? 0x80 : 0;
    // Negative values are mirrored with -v - 1, so -1 becomes 0 and -32768 fits as 32767.
    v = std::min(v < 0 ? -v - 1 : v, 32767) >> 3; // 13-bit magnitude
    int code = 0;
    if (v < 32) {
        code = v >> 1;
    } else {
        int exponent = 1;
        // For 1000, v is 125: exponent 2 and mantissa 15 give 0x2F, which with the sign bit and
        // the 0x55 toggle becomes 0xFA.
        while (v >= (64 << (exponent - 1)) && exponent < 7) {
            ++exponent;
        }
        code = exponent << 4 | ((v >> exponent) & 0x0F);
    }
    return static_cast<std::uint8_t>((sign | code) ^ 0x55);
}

CRtpFlow::CRtpFlow(NetEndpoint src, NetEndpoint dst, std::uint32_t ssrc, std::int64_t startNs,
                   std::uint16_t firstSequence, std::uint32_t firstTimestamp)
    : m_Src(std::move(src)), m_Dst(std::move(dst)), m_Ssrc(ssrc), m_StartNs(startNs), m_FirstSequence(firstSequence),
      m_FirstTimestamp(firstTimestamp) {}

// Sends only the first channel of the stereo frames, in packets of 160 samples; the last may be
// shorter. A tick is 1/8000 s, or 125'000 ns. A packet is timed at the end of its 20 ms but
// stamped with its first sample: at tick 0 it leaves at 20 ms with timestamp m_FirstTimestamp.
void CRtpFlow::Audio(const std::vector<std::int16_t>& stereo, int payloadType, std::uint32_t tick) {
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t at = 0; at < frames; at += 160) {
        Packet p{m_StartNs + static_cast<std::int64_t>(tick + at + 160) * 125'000, payloadType, false,
                 m_FirstTimestamp + tick + static_cast<std::uint32_t>(at), {}};
        for (std::size_t i = at; i < std::min(frames, at + 160); ++i) {
            // Type 8 is A-law; every other type is written as mu-law.
            p.payload.push_back(payloadType == 8 ? LinearToAlaw(stereo[2 * i]) : LinearToMulaw(stereo[2 * i]));
        }
        m_Packets.push_back(std::move(p));
    }
}

// Timed as Audio does, with constant filler for a payload.
void CRtpFlow::OpaqueAudio(int payloadType, std::size_t packets, std::size_t bytes, std::uint32_t tick) {
    for (std::size_t i = 0; i < packets; ++i) {
        const auto at = tick + static_cast<std::uint32_t>(160 * i);
        m_Packets.push_back({m_StartNs + static_cast<std::int64_t>(at + 160) * 125'000, payloadType, false,
                             m_FirstTimestamp + at, std::vector<std::uint8_t>(bytes, 0x55)});
    }
}

// Each packet advances the clock by 160 ticks whatever bytesPerPacket is, so the caller picks the
// size that holds 20 ms. It must be above 0, or the loop would not end.
void CRtpFlow::Encoded(int payloadType, const std::vector<std::uint8_t>& codes, std::size_t bytesPerPacket,
                       std::uint32_t tick) {
    for (std::size_t at = 0, i = 0; at < codes.size(); at += bytesPerPacket, ++i) {
        const auto ticks = tick + static_cast<std::uint32_t>(160 * i);
        m_Packets.push_back({m_StartNs + static_cast<std::int64_t>(ticks + 160) * 125'000, payloadType, false,
                             m_FirstTimestamp + ticks,
                             std::vector<std::uint8_t>(codes.begin() + static_cast<std::ptrdiff_t>(at),
                                                       codes.begin() + static_cast<std::ptrdiff_t>(
                                                                           std::min(codes.size(), at + bytesPerPacket)))});
    }
}

// A key press as RTP telephone events. Every packet carries the timestamp of the start, while the
// duration grows.
void CRtpFlow::Event(int payloadType, int code, std::uint32_t tick, std::uint32_t ticks, bool marker, int endPackets,
                     int volume) {
    const auto payload = [&](std::uint32_t duration, bool end) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(code),
                                         static_cast<std::uint8_t>((end ? 0x80 : 0) | (volume & 0x3F)),
                                         static_cast<std::uint8_t>(duration >> 8), static_cast<std::uint8_t>(duration)};
    };
    const std::uint32_t ts = m_FirstTimestamp + tick;
    std::uint32_t duration = 160;
    // Updates come every 400 ticks, or 50 ms, and stop short of the full length: 800 ticks give
    // 160 and 560, then the end packets say 800. An event of 160 ticks or less has only end
    // packets, and so no marker.
    for (bool first = true; duration < ticks; duration += 400, first = false) {
        // The extra 1000 ns sorts an event just after an audio packet due at the same moment.
        m_Packets.push_back({m_StartNs + static_cast<std::int64_t>(tick + duration) * 125'000 + 1000, payloadType,
                             first && marker, ts, payload(duration, false)});
    }
    // The end is repeated 20 ms apart with an unchanged duration, so that losing one packet does
    // not lose it.
    for (int i = 0; i < endPackets; ++i) {
        m_Packets.push_back({m_StartNs + static_cast<std::int64_t>(tick + ticks + 160 * static_cast<std::uint32_t>(i)) *
                                     125'000 + 1000,
                             payloadType, false, ts, payload(ticks, true)});
    }
}

std::vector<Datagram> CRtpFlow::Datagrams() const {
    std::vector<Packet> packets = m_Packets;
    // Stable, so packets with equal times keep the order in which they were added.
    std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.ns < b.ns; });
    std::vector<Datagram> out;
    std::uint16_t sequence = m_FirstSequence;
    for (const Packet& p : packets) {
        Datagram d{p.ns, m_Src, m_Dst, {}};
        // 0x80 is RTP version 2 with no padding, extension or contributing sources. The marker
        // shares its byte with the payload type, which must stay below 128.
        d.payload = {0x80, static_cast<std::uint8_t>((p.marker ? 0x80 : 0) | p.payloadType)};
        // Numbered after the sort, so audio and events share one unbroken sequence; it wraps from
        // 65535 to 0.
        Put16(d.payload, sequence++);
        Put32(d.payload, p.timestamp);
        Put32(d.payload, m_Ssrc);
        d.payload.insert(d.payload.end(), p.payload.begin(), p.payload.end());
        out.push_back(std::move(d));
    }
    return out;
}

// An entry of rtpmaps reads like "0 PCMU/8000": the part before the space is listed on the m= line
// and the whole entry becomes an a=rtpmap line. media is where the audio is to be received.
std::vector<std::uint8_t> SipWithSdp(const NetEndpoint& media, const std::vector<std::string>& rtpmaps, bool response) {
    const char* ip = IsV6(media) ? "IP6" : "IP4";
    std::string formats;
    std::string maps;
    for (const std::string& m : rtpmaps) {
        formats.append(" ").append(m, 0, m.find(' ')); // not " " + ...: a gcc -O3 -Wrestrict false alarm
        maps.append("a=rtpmap:").append(m).append("\r\n");
    }
    const std::string sdp = "v=0\r\no=- 1 1 IN " + std::string(ip) + " " + media.address + "\r\ns=-\r\nc=IN " + ip + " " +
                            media.address + "\r\nt=0 0\r\nm=audio " + std::to_string(media.port) + " RTP/AVP" +
                            formats + "\r\n" + maps + "a=sendrecv\r\n";
    const std::string head = response ? "SIP/2.0 200 OK\r\n" : "INVITE sip:bob@example.com SIP/2.0\r\n";
    // The body is built first because its length goes in the header. Both forms use the same
    // Call-ID and CSeq, so the response matches the INVITE.
    const std::string text = head + "Call-ID: test-call\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n"
                             "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    return {text.begin(), text.end()};
}

} // namespace quavix::test
