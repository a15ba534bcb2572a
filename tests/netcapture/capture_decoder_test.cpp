// The capture decoder end to end on captures written here: keys heard in G.711 audio and read
// from telephone-events, through every link layer and both file formats, with the faults
// networks and capture tools bring.
#include "CaptureTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace capture_test {
namespace {

// A SIP message from Alice's SIP port to Bob's, a second before the call, offering media at
// endpoint with these payload types.
Datagram Sip(const NetEndpoint& media, const std::vector<std::string>& rtpmaps, std::int64_t ns = kT0) {
    return {ns, {kAlice.address, 5060}, {kBob.address, 5060}, SipWithSdp(media, rtpmaps)};
}

enum class Fault { None, Reordered, Duplicated, Lost };

struct AudioCase {
    const char* name;
    CaptureFormat format;
    int payloadType;
    Fault fault;
};

// Every packet of a flow, with the fault applied. A network only delays: a packet comes late,
// never before it was sent.
std::vector<Datagram> WithFault(std::vector<Datagram> d, Fault fault, std::size_t lostIndex) {
    switch (fault) {
    case Fault::None:
        break;
    case Fault::Reordered: // every sixth packet after the next one, and one after four more
        for (std::size_t i = 0; i < d.size(); i += 6) {
            d[i].ns += 25'000'000;
        }
        d[21].ns += 90'000'000;
        break;
    case Fault::Duplicated: { // every fourth packet twice at once, every tenth again much later
        const std::size_t n = d.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i % 4 == 0) {
                d.push_back(d[i]);
                d.back().ns += 1000;
            }
            if (i % 10 == 0 && i + 10 < n) {
                d.push_back(d[i]);
                d.back().ns = d[i + 10].ns + 1000;
            }
        }
        break;
    }
    case Fault::Lost:
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(lostIndex));
        break;
    }
    std::stable_sort(d.begin(), d.end(), [](const Datagram& a, const Datagram& b) { return a.ns < b.ns; });
    return d;
}

class AudioKeys : public ::testing::TestWithParam<AudioCase> {};

// A packet lost, repeated or late must not move the keys after it: each is found at its own
// time, to within a few milliseconds (a packet is 20 ms).
TEST_P(AudioKeys, KeysAtTheirTimesWhateverTheNetworkDid) {
    const AudioCase& c = GetParam();
    std::vector<double> starts;
    const auto audio = KeyAudio("159#", &starts);
    // The sequence wraps around within the call.
    CRtpFlow flow(kAlice, kBob, 0x1234abcd, kT0, 65500);
    flow.Audio(audio, c.payloadType);
    // Lost: the third packet of the "5", whose 80 ms start at 500 ms.
    const auto lost = static_cast<std::size_t>(std::lround(starts[1] * 8000 / 160)) + 2;
    CCaptureWriter writer(c.format, CaptureLink::Ethernet);
    const auto datagrams = WithFault(flow.Datagrams(), c.fault, lost);
    writer.Add(datagrams);
    // The capture begins with its first packet, sent when its last sample was taken: 20 ms
    // (or, when it came late, more) after the call's first sample.
    const double captureStart = static_cast<double>(datagrams.front().ns - kT0) * 1e-9;
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.Keys(false), "159#");
    ASSERT_EQ(d.presses.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(d.presses[i].start, starts[i] - captureStart, 0.006) << d.presses[i].key;
        EXPECT_NEAR(d.presses[i].end - d.presses[i].start, 0.080, c.fault == Fault::Lost && i == 1 ? 0.030 : 0.010);
        EXPECT_EQ(d.presses[i].stream.Text(), "10.0.0.1:40000>10.0.0.2:40002 0x1234abcd");
        EXPECT_LT(d.presses[i].rowDbfs, -5); // the tones' levels, -10 dBFS each
        EXPECT_GT(d.presses[i].rowDbfs, -15);
    }
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AudioKeys,
    ::testing::Values(AudioCase{"MulawPcap", CaptureFormat::Pcap, 0, Fault::None},
                      AudioCase{"AlawPcapng", CaptureFormat::Pcapng, 8, Fault::None},
                      AudioCase{"MulawReordered", CaptureFormat::Pcap, 0, Fault::Reordered},
                      AudioCase{"AlawReordered", CaptureFormat::Pcapng, 8, Fault::Reordered},
                      AudioCase{"MulawDuplicated", CaptureFormat::Pcap, 0, Fault::Duplicated},
                      AudioCase{"AlawLost", CaptureFormat::Pcap, 8, Fault::Lost},
                      AudioCase{"MulawLost", CaptureFormat::Pcapng, 0, Fault::Lost}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
    const char* name;
    CaptureFormat format;
    CaptureLink link;
    bool v6;
};

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, EveryFramingReachesTheStream) {
    const LinkCase& c = GetParam();
    const NetEndpoint src{c.v6 ? "2001:db8::1" : "192.168.7.1", 16384};
    const NetEndpoint dst{c.v6 ? "2001:db8::2" : "192.168.7.2", 16386};
    CRtpFlow flow(src, dst, 7, kT0);
    flow.Audio(KeyAudio("7"), 0);
    CCaptureWriter writer(c.format, c.link);
    writer.Add(flow.Datagrams());
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.Keys(false), "7");
    ASSERT_EQ(d.streams.size(), 1U);
    EXPECT_EQ(d.streams[0].Text(), c.v6 ? "[2001:db8::1]:16384>[2001:db8::2]:16386 0x00000007"
                                        : "192.168.7.1:16384>192.168.7.2:16386 0x00000007");
}

INSTANTIATE_TEST_SUITE_P(
    Framings, Links,
    ::testing::Values(LinkCase{"Ethernet", CaptureFormat::Pcap, CaptureLink::Ethernet, false},
                      LinkCase{"Vlan", CaptureFormat::Pcap, CaptureLink::EthernetVlan, false},
                      LinkCase{"VlanPcapng", CaptureFormat::Pcapng, CaptureLink::EthernetVlan, false},
                      LinkCase{"Sll", CaptureFormat::Pcap, CaptureLink::Sll, false},
                      LinkCase{"Sll2", CaptureFormat::Pcapng, CaptureLink::Sll2, false},
                      LinkCase{"RawIp", CaptureFormat::Pcap, CaptureLink::RawIp, false},
                      LinkCase{"Ipv6", CaptureFormat::Pcap, CaptureLink::Ethernet, true},
                      LinkCase{"Ipv6Vlan", CaptureFormat::Pcapng, CaptureLink::EthernetVlan, true},
                      LinkCase{"Ipv6Sll", CaptureFormat::Pcap, CaptureLink::Sll, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct EventCase {
    const char* name;
    bool sdp;        // the payload type from an SDP (else found by its 4-byte payloads)
    int payloadType;
    bool marker;
    int endPackets;  // 0: the end packets are lost
};

class Events : public ::testing::TestWithParam<EventCase> {};

// One press per event, whatever the marker and the end packets: its start from the event's
// timestamp and its end from its duration.
TEST_P(Events, OnePressPerEvent) {
    const EventCase& c = GetParam();
    CRtpFlow flow(kAlice, kBob, 0xfeed, kT0 + 1'000'000'000);
    // "1", "5", "5", "#": each 100 ms (800 ticks), 200 ms apart; the 5 pressed twice.
    const std::string keys = "155#";
    const int codes[] = {1, 5, 5, 11};
    for (int i = 0; i < 4; ++i) {
        flow.Event(c.payloadType, codes[i], 1600 + 2400 * static_cast<std::uint32_t>(i), 800, c.marker, c.endPackets);
    }
    CCaptureWriter writer(CaptureFormat::Pcapng, CaptureLink::Ethernet);
    if (c.sdp) {
        writer.Add(Sip(kBob, {"0 PCMU/8000", std::to_string(c.payloadType) + " telephone-event/8000"}));
    }
    writer.Add(flow.Datagrams());
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.Keys(true), keys);
    ASSERT_EQ(d.presses.size(), 4U);
    // The first event starts 200 ms into the flow, which starts 1 s after the SIP; without the
    // SIP the capture begins with the event's first packet, 20 ms after its start.
    const double first = c.sdp ? 1.0 + 0.200 : -0.020;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(d.presses[i].start, first + 0.3 * static_cast<double>(i), 0.001) << i;
        // Without the end packets, the last update heard says how long it lasted: 50 ms steps.
        EXPECT_NEAR(d.presses[i].end - d.presses[i].start, 0.100, c.endPackets > 0 ? 1e-9 : 0.050) << i;
        EXPECT_TRUE(d.presses[i].event);
        EXPECT_NEAR(d.presses[i].rowDbfs, -10 - 6.15, 0.01); // volume 10: -10 dBm0 for the pair
    }
}

INSTANTIATE_TEST_SUITE_P(Senders, Events,
                         ::testing::Values(EventCase{"SdpMarkerThreeEnds", true, 101, true, 3},
                                           EventCase{"SdpOtherTypeNoMarker", true, 96, false, 3},
                                           EventCase{"SdpOneEnd", true, 101, true, 1},
                                           EventCase{"EndsLost", true, 101, true, 0},
                                           EventCase{"EndsLostNoMarker", true, 100, false, 0},
                                           EventCase{"NoSdp", false, 101, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A gateway that sends a key both ways, in the audio and as an event of the same stream: the
// two presses are one key's, at one time.
TEST(EventsAndTones, OneKeyLinesUpInTime) {
    std::vector<double> starts;
    const std::string keys = "258*";
    const auto audio = KeyAudio(keys, &starts);
    CRtpFlow flow(kAlice, kBob, 0xabc, kT0 + 500'000'000);
    flow.Audio(audio, 0);
    const int codes[] = {2, 5, 8, 10};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        flow.Event(101, codes[i], static_cast<std::uint32_t>(std::lround(starts[i] * 8000)), 640, true, 3);
    }
    CCaptureWriter writer(CaptureFormat::Pcap, CaptureLink::Sll2);
    writer.Add(Sip(kBob, {"0 PCMU/8000", "101 telephone-event/8000"}));
    writer.Add(flow.Datagrams());
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.Keys(false), keys);
    EXPECT_EQ(d.Keys(true), keys);
    std::vector<const CCapturePress*> tones, events;
    for (const CCapturePress& p : d.presses) {
        (p.event ? events : tones).push_back(&p);
    }
    ASSERT_EQ(tones.size(), events.size());
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_NEAR(tones[i]->start, events[i]->start, 0.005) << keys[i];
        EXPECT_NEAR(tones[i]->end, events[i]->end, 0.010) << keys[i];
        EXPECT_NEAR(tones[i]->start, 0.5 + starts[i], 0.005) << keys[i];
    }
    // The stream's presses come in order of start: each tone beside its event.
    for (std::size_t i = 1; i < d.presses.size(); ++i) {
        EXPECT_LE(d.presses[i - 1].start, d.presses[i].start);
    }
}

TEST(Streams, TwoCallsEachWayApart) {
    const NetEndpoint carol{"10.0.1.1", 30000}, dave{"10.0.1.2", 30002};
    CRtpFlow a(kAlice, kBob, 1, kT0), b(kBob, kAlice, 2, kT0 + 3'000'000);
    CRtpFlow c(carol, dave, 3, kT0 + 7'000'000), e(dave, carol, 4, kT0 + 11'000'000);
    a.Audio(KeyAudio("12"), 0);
    b.Audio(KeyAudio("A"), 8);
    c.Audio(KeyAudio("34"), 8);
    e.Event(101, 9, 800, 800, true, 3);
    std::vector<Datagram> all;
    for (const CRtpFlow* f : {&a, &b, &c, &e}) {
        const auto d = f->Datagrams();
        all.insert(all.end(), d.begin(), d.end());
    }
    std::stable_sort(all.begin(), all.end(), [](const Datagram& x, const Datagram& y) { return x.ns < y.ns; });
    CCaptureWriter writer(CaptureFormat::Pcap, CaptureLink::Ethernet);
    writer.Add(all);
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.streams.size(), 4U);
    std::map<std::uint32_t, std::string> keys;
    for (const CCapturePress& p : d.presses) {
        keys[p.stream.ssrc] += p.key;
    }
    EXPECT_EQ(keys[1], "12");
    EXPECT_EQ(keys[2], "A");
    EXPECT_EQ(keys[3], "34");
    EXPECT_EQ(keys[4], "9");
    // Each stream's presses together: the stream of every press changes only between streams.
    std::size_t changes = 0;
    for (std::size_t i = 1; i < d.presses.size(); ++i) {
        changes += d.presses[i].stream == d.presses[i - 1].stream ? 0 : 1;
    }
    EXPECT_EQ(changes, 3U);
}

// Calls one after the other: each is finished and freed when it goes quiet, so a long
// capture holds one call's stream at a time.
TEST(Streams, QuietStreamsEndAndAreFreed) {
    CCaptureWriter writer(CaptureFormat::Pcap, CaptureLink::Ethernet);
    const std::string keys = "0123456789";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        CRtpFlow call(kAlice, kBob, static_cast<std::uint32_t>(100 + i), kT0 + static_cast<std::int64_t>(i) * 15'000'000'000);
        call.Audio(KeyAudio(std::string(1, keys[i])), 0);
        writer.Add(call.Datagrams());
    }
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.Keys(false), keys);
    EXPECT_EQ(d.streams.size(), keys.size());
    EXPECT_EQ(d.peakStreams, 1U);
}

// UDP that is not RTP (random bytes, even with RTP's version bits) makes no stream; a stream
// of a codec that is not decoded says so once.
TEST(Streams, OtherTrafficIgnoredUndecodedCodecNamed) {
    std::mt19937 random(5);
    CCaptureWriter writer(CaptureFormat::Pcapng, CaptureLink::Ethernet);
    writer.Add(Sip({kBob.address, 50000}, {"111 opus/48000/2"}));
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> junk(40 + random() % 100);
        for (auto& b : junk) {
            b = static_cast<std::uint8_t>(random());
        }
        junk[0] = static_cast<std::uint8_t>(0x80 | (junk[0] & 0x0F));
        writer.Add(Datagram{kT0 + std::int64_t{i} * 10'000'000, {"10.9.9.9", 53}, {"10.9.9.8", 33333}, junk});
    }
    CRtpFlow g729(kAlice, kBob, 0x18, kT0);
    g729.OpaqueAudio(18, 50, 20);
    writer.Add(g729.Datagrams());
    CRtpFlow opus(kAlice, {kBob.address, 50000}, 0x111, kT0);
    opus.OpaqueAudio(111, 50, 80);
    writer.Add(opus.Datagrams());
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.presses.empty());
    EXPECT_EQ(d.streams.size(), 2U);
    EXPECT_EQ(d.warnings, (std::vector<std::string>{"10.0.0.1:40000>10.0.0.2:40002 0x00000018: payload type 18 not decoded",
                                                    "10.0.0.1:40000>10.0.0.2:50000 0x00000111: payload type 111 not decoded"}));
}

// UDP that looks like RTP at first glance but never keeps steady (a new sender each time, as
// DNS or a scan brings) is forgotten within seconds: memory does not grow with it.
TEST(Streams, OtherUdpForgottenSoon) {
    std::mt19937 random(7);
    CCaptureWriter writer(CaptureFormat::Pcap, CaptureLink::Ethernet);
    for (int i = 0; i < 600; ++i) { // 30 s, a packet every 50 ms, each from a port of its own
        std::vector<std::uint8_t> junk(60);
        for (auto& b : junk) {
            b = static_cast<std::uint8_t>(random());
        }
        junk[0] = 0x80;
        writer.Add(Datagram{kT0 + std::int64_t{i} * 50'000'000, {"10.9.9.9", static_cast<std::uint16_t>(1024 + i)},
                            {"10.9.9.8", 53}, junk});
    }
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.streams.empty());
    // 2 s of them and a sweep's second: about 60 at once, not 600.
    EXPECT_LE(d.peakStreams, 70U);
}

// What cannot be read is said in one line each; what can be is decoded.
TEST(BadInput, CutCaptureCutPacketsAndFragments) {
    std::vector<double> starts;
    CRtpFlow flow(kAlice, kBob, 9, kT0);
    flow.Audio(KeyAudio("123", &starts), 8);
    auto datagrams = flow.Datagrams();
    datagrams[3].keep = 30;        // cut inside the IP header
    datagrams[5].keep = 60;        // cut inside the payload
    datagrams[7].fragment = true;
    for (auto format : {CaptureFormat::Pcap, CaptureFormat::Pcapng}) {
        CCaptureWriter writer(format, CaptureLink::Ethernet);
        writer.Add(datagrams);
        const std::size_t size = writer.Bytes().size();
        // Cut in the middle of a packet after the "2" and before the "3".
        const std::size_t cut = size * 3 / 5 + 7;
        const Decoded d = DecodeCapture(writer, cut);
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.Keys(false), "12");
        ASSERT_EQ(d.warnings.size(), 3U);
        EXPECT_EQ(d.warnings[0].rfind("capture cut short after ", 0), 0U) << d.warnings[0];
        EXPECT_EQ(d.warnings[1], "1 IP fragments skipped (not reassembled)");
        EXPECT_EQ(d.warnings[2], "2 packets cut short by the capture skipped");
    }
}

TEST(BadInput, EmptyUnknownAndNoCapture) {
    CCaptureWriter empty(CaptureFormat::Pcapng, CaptureLink::Ethernet);
    EXPECT_EQ(DecodeCapture(empty).error, "no packets in the capture");
    CCaptureWriter emptyPcap(CaptureFormat::Pcap, CaptureLink::Sll);
    EXPECT_EQ(DecodeCapture(emptyPcap).error, "no packets in the capture");

    CCaptureWriter other(CaptureFormat::Pcap, CaptureLink::Ethernet);
    other.AddFrame(kT0, std::vector<std::uint8_t>(64, 0xAB));
    const Decoded unknown = DecodeCapture(other, std::numeric_limits<std::size_t>::max(), 147);
    EXPECT_EQ(unknown.error, "");
    ASSERT_EQ(unknown.warnings.size(), 1U);
    EXPECT_EQ(unknown.warnings[0].rfind("link type 147", 0), 0U) << unknown.warnings[0];

    const std::string text = TempPath("not-a-capture.txt");
    std::FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("hello, this is no capture at all\n", f);
    std::fclose(f);
    EXPECT_FALSE(IsCaptureFile(text));
    EXPECT_NE(DecodeFile(text).error, "");
    EXPECT_NE(DecodeFile(TempPath("no-such-file.pcap")).error, "");
}

TEST(BadInput, MagicNotName) {
    const std::uint8_t pcapLe[] = {0xD4, 0xC3, 0xB2, 0xA1}, pcapNs[] = {0x4D, 0x3C, 0xB2, 0xA1},
                       pcapng[] = {0x0A, 0x0D, 0x0D, 0x0A}, riff[] = {'R', 'I', 'F', 'F'};
    EXPECT_TRUE(IsCaptureMagic(pcapLe, 4));
    EXPECT_TRUE(IsCaptureMagic(pcapNs, 4));
    EXPECT_TRUE(IsCaptureMagic(pcapng, 4));
    EXPECT_FALSE(IsCaptureMagic(riff, 4));
    EXPECT_FALSE(IsCaptureMagic(pcapng, 3));
}

} // namespace
} // namespace capture_test
