// What a capture may cost: memory follows the streams alive at once, never more of them than the
// decoder's limit, a stream not yet taken for RTP costs a few hundred bytes, and a timestamp
// that jumps costs the same whatever the length of the jump.
#include "CaptureTestSupport.h"
#include "netcapture/RtpPacket.h"
#include "netcapture/RtpStream.h"
#include "netcapture/SessionTable.h"

#include <cstddef>
#include <memory>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtimes export this (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace capture_test {
namespace {

// A bare RTP header (no payload) of payload type 0.
std::vector<std::uint8_t> RtpHeader(std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc) {
    std::vector<std::uint8_t> p{0x80, 0x00};
    for (int shift : {8, 0}) {
        p.push_back(static_cast<std::uint8_t>(sequence >> shift));
    }
    for (std::uint32_t v : {timestamp, ssrc}) {
        for (int shift : {24, 16, 8, 0}) {
            p.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    return p;
}

// More one-packet streams at one moment than may be alive at once, then a call with a key: the
// streams alive never exceed the limit, the dropped ones are said in one warning, and the call
// (a stream begun after them) is decoded all the same.
TEST(StreamLimit, OneMomentOfManyStreamsStaysWithinTheLimit) {
    const std::size_t flood = CCaptureDecoder::kMaxStreams + 5000;
    CCaptureWriter writer(CaptureFormat::Pcap, CaptureLink::Ethernet);
    for (std::size_t i = 0; i < flood; ++i) {
        writer.Add(
            Datagram{kT0, {"10.9.0.1", 20000}, kBob, RtpHeader(1, 0, static_cast<std::uint32_t>(i + 1))});
    }
    CRtpFlow call(kAlice, kBob, 0xCA11, kT0);
    call.Audio(KeyAudio("5"), 0);
    writer.Add(call.Datagrams());
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.Keys(false), "5");
    EXPECT_LE(d.peakStreams, CCaptureDecoder::kMaxStreams);
    ASSERT_EQ(d.warnings.size(), 1U);
    EXPECT_EQ(d.warnings[0].rfind(
                  "more than " + std::to_string(CCaptureDecoder::kMaxStreams) + " streams at once: ", 0),
              0U)
        << d.warnings[0];
    EXPECT_NE(d.warnings[0].find("streams dropped before they looked like RTP"), std::string::npos)
        << d.warnings[0];
}

// A sender whose timestamp leaps 50 s at every packet for 200 packets: the keys before and after
// are found, at the times the timestamps give, and the leaps cost a few packets' worth of work
// each rather than 50 s of silence each.
TEST(TimestampJumps, StartNewSegmentsInsteadOfSilence) {
    constexpr std::uint32_t kLeap = 400'000; // 50 s of 8 kHz ticks
    constexpr std::size_t kLeaps = 200;
    std::vector<double> before;
    std::vector<double> after;
    const auto first = KeyAudio("12", &before);
    const auto second = KeyAudio("34", &after);
    const auto firstTicks = static_cast<std::uint32_t>(first.size() / 2);
    CRtpFlow flow(kAlice, kBob, 0x1EAF, kT0);
    flow.Audio(first, 0);
    flow.Audio(std::vector<std::int16_t>(2 * 160 * kLeaps), 0, firstTicks);
    flow.Audio(second, 0, firstTicks + 160 * kLeaps);
    auto datagrams = flow.Datagrams();
    const std::size_t firstPackets = first.size() / 2 / 160;
    for (std::size_t i = firstPackets; i < datagrams.size(); ++i) {
        auto& p = datagrams[i].payload;
        const std::uint32_t leaps = static_cast<std::uint32_t>(std::min(i - firstPackets + 1, kLeaps));
        std::uint32_t ts = static_cast<std::uint32_t>(p[4]) << 24 | static_cast<std::uint32_t>(p[5]) << 16 |
                           static_cast<std::uint32_t>(p[6]) << 8 | p[7];
        ts += leaps * kLeap;
        for (int b = 0; b < 4; ++b) {
            p[4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(ts >> (24 - 8 * b));
        }
    }
    CCaptureWriter writer(CaptureFormat::Pcap, CaptureLink::Ethernet);
    writer.Add(datagrams);
    Decoded d;
    CRecordingSink sink(d);
    CCaptureDecoder decoder(sink);
    const std::string path = TempPath("timestamp-jumps.pcap");
    ASSERT_TRUE(writer.Save(path));
    ASSERT_EQ(decoder.Run(path), "");
    EXPECT_EQ(d.Keys(false), "1234");
    ASSERT_EQ(d.presses.size(), 4U);
    const double captureStart = static_cast<double>(datagrams.front().ns - kT0) * 1e-9;
    const double shifted = static_cast<double>(firstTicks + 160 * kLeaps) / 8000 + kLeaps * (kLeap / 8000.0);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(d.presses[i].start, before[i] - captureStart, 0.006) << d.presses[i].key;
        EXPECT_NEAR(d.presses[i + 2].start, shifted + after[i] - captureStart, 0.006) << d.presses[i + 2].key;
    }
    // The sound itself is about 300 packets of 160 samples; each leap may add the validator's
    // latency in silence, never the leap.
    EXPECT_LT(decoder.SamplesDecoded(), 2'000'000U);
}

// The bytes the program holds, from whichever allocator serves it: a sanitizer's keeps its own
// count (of the bytes asked for, without glibc's chunk headers), glibc's answers mallinfo2.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUAVIX_COUNTS_HEAP_BYTES 1
std::size_t BytesInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
#elif defined(__GLIBC__)
#define QUAVIX_COUNTS_HEAP_BYTES 1
std::size_t BytesInUse() {
    return mallinfo2().uordblks;
}
#endif

// A thousand streams of one packet each, as a scan or a flood of other UDP brings: until a
// stream is taken for RTP it holds its packet and a few hundred bytes, not a reorder ring.
TEST(StreamMemory, AStreamNotYetTakenForRtpCostsAFewHundredBytes) {
#ifdef QUAVIX_COUNTS_HEAP_BYTES
    constexpr std::size_t kStreams = 1000;
    const std::vector<std::uint8_t> payload(160, 0xFF);
    CSessionTable sessions;
    std::vector<std::unique_ptr<CRtpStream>> streams;
    streams.reserve(kStreams);
    const std::size_t before = BytesInUse();
    for (std::size_t i = 0; i < kStreams; ++i) {
        const CStreamId id{{}, {}, static_cast<std::uint32_t>(i)};
        streams.push_back(std::make_unique<CRtpStream>(id, nullptr, sessions, kT0));
        CRtpPacket packet;
        packet.sequence = 7;
        packet.timestamp = 1000;
        packet.ssrc = id.ssrc;
        packet.payload = payload.data();
        packet.size = payload.size();
        streams.back()->Take(packet, kT0);
    }
    const std::size_t each = (BytesInUse() - before) / kStreams;
    RecordProperty("bytes_per_stream", static_cast<int>(each));
    EXPECT_LT(each, 800U) << "bytes per stream, its 160-byte packet included";
    // Taken for RTP by steady packets, each stream makes its ring and its validator: the 20 KB
    // or so the capture decoder's account of its memory gives (its ring holding packets of 160
    // bytes here).
    const std::size_t probed = BytesInUse();
    for (std::size_t i = 0; i < kStreams / 10; ++i) {
        for (std::uint16_t n = 1; n <= 70; ++n) {
            CRtpPacket packet;
            packet.sequence = static_cast<std::uint16_t>(7 + n);
            packet.timestamp = 1000U + 160U * n;
            packet.ssrc = static_cast<std::uint32_t>(i);
            packet.payload = payload.data();
            packet.size = payload.size();
            streams[i]->Take(packet, kT0 + n * 20'000'000LL);
        }
        ASSERT_TRUE(streams[i]->IsConfirmed());
    }
    const std::size_t taken = (BytesInUse() - probed) / (kStreams / 10);
    RecordProperty("bytes_per_rtp_stream", static_cast<int>(taken));
    EXPECT_LT(taken, 32U * 1024U);
#else
    GTEST_SKIP() << "no count of the heap's bytes in use on this platform (glibc or a sanitizer gives one)";
#endif
}

} // namespace
} // namespace capture_test
