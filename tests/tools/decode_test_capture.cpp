// quavix-decode on network captures: found by their magic in any batch, each stream's presses
// labelled with the stream, events marked, --json with the stream, the way and the capture
// time; what could not be decoded in one line on standard error.
#include "decode_test_support.h"
#include "tests/support/CaptureWriter.h"

#include <regex>

using namespace decode_test;
using namespace quavix::test;

namespace {

constexpr std::int64_t kT0 = 1'772'366'400'000'000'000; // 2026-03-01 12:00:00 UTC
const NetEndpoint kAlice{"10.0.0.1", 40000};
const NetEndpoint kBob{"10.0.0.2", 40002};

// Alice sends "12" in her audio; Bob's gateway sends "#" as a telephone-event of the type
// Alice's SDP offers; a G.729 stream beside them is not decoded.
std::string WriteCall(const TempFolder& folder, const std::string& name, bool withUndecoded = false) {
    CSignal signal(8000);
    signal.Gap(300).Key('1', 80).Gap(120).Key('2', 80).Gap(300);
    CRtpFlow audio(kAlice, kBob, 0x1234abcd, kT0 + 1'000'000'000);
    audio.Audio(signal.Frames(), 0);
    CRtpFlow events(kBob, kAlice, 0x42, kT0 + 1'000'000'000);
    events.Event(97, 11, 4000, 800, true, 3);
    CCaptureWriter writer(CaptureFormat::Pcapng, CaptureLink::EthernetVlan);
    writer.Add(Datagram{kT0, {kBob.address, 5060}, {kAlice.address, 5060},
                        SipWithSdp(kAlice, {"0 PCMU/8000", "97 telephone-event/8000"})});
    writer.Add(audio.Datagrams());
    writer.Add(events.Datagrams());
    if (withUndecoded) {
        CRtpFlow g729({"10.0.0.3", 5004}, {"10.0.0.4", 5004}, 0x729, kT0 + 1'000'000'000);
        g729.OpaqueAudio(18, 20, 20);
        writer.Add(g729.Datagrams());
    }
    const std::string path = folder.File(name);
    EXPECT_TRUE(writer.Save(path));
    return path;
}

#if !QUAVIX_WITH_NETCAPTURE
// A build without the capture reader (no libpcap, as on Windows) still tells a capture by its
// magic and refuses it with the reason, whatever its name.
TEST(DecodeCapture, RefusedByABuildWithoutTheReader) {
    TempFolder folder;
    const std::string call = WriteCall(folder, "call.wav");
    const auto result = Decode({call});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("quavix-decode: ") + call +
                              ": a network capture (pcap or pcapng): this build reads none (it was built without "
                              "libpcap)\n");
}
#else
TEST(DecodeCapture, EachStreamLabelledEventsMarked) {
    TempFolder folder;
    const auto result = Decode({WriteCall(folder, "call.pcapng")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3U) << result.out;
    // The audio starts 1 s after the SIP; its first packet is sent 20 ms after its first sample.
    EXPECT_EQ(lines[0], "10.0.0.1:40000>10.0.0.2:40002 0x1234abcd: 1.300 1");
    EXPECT_EQ(lines[1], "10.0.0.1:40000>10.0.0.2:40002 0x1234abcd: 1.500 2");
    EXPECT_EQ(lines[2], "10.0.0.2:40002>10.0.0.1:40000 0x00000042: 1.500 # [event]");
}

TEST(DecodeCapture, JsonCarriesStreamWayAndCaptureTime) {
    TempFolder folder;
    const std::string file = WriteCall(folder, "call.pcap");
    const auto result = Decode({"--json", file}, {}, {"TZ=UTC"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 4U) << result.out;
    EXPECT_EQ(lines[3], "{\"type\":\"file\",\"file\":\"" + file + "\",\"keys\":3,\"status\":\"ok\",\"error\":null}");
    const std::regex tone(R"re(\{"key":"1","start":1\.300,"end":1\.38\d,"row_dbfs":-\d+\.\d,"col_dbfs":-\d+\.\d,)re"
                          R"re("stream":\{"src":"10\.0\.0\.1:40000","dst":"10\.0\.0\.2:40002","ssrc":305441741\},)re"
                          R"re("via":"tone","time":"2026-03-01T12:00:01\.300\+00:00"\})re");
    EXPECT_TRUE(std::regex_match(lines[0], tone)) << lines[0];
    const std::regex event(R"re(\{"key":"#","start":1\.500,"end":1\.600,"row_dbfs":-16\.1,"col_dbfs":-16\.1,)re"
                           R"re("stream":\{"src":"10\.0\.0\.2:40002","dst":"10\.0\.0\.1:40000","ssrc":66\},)re"
                           R"re("via":"event","time":"2026-03-01T12:00:01\.500\+00:00"\})re");
    EXPECT_TRUE(std::regex_match(lines[2], event)) << lines[2];
}

// A capture among sound files, named as a sound file: its magic decides. Each file's lines in
// the order of the names, with the file's name, and the warnings of a file in its place.
TEST(DecodeCapture, InBatchesByMagicNotName) {
    TempFolder folder;
    CSignal signal(8000);
    signal.Gap(100).Key('9', 100).Gap(100);
    const std::string wav = folder.File("key.wav");
    ASSERT_TRUE(WriteWav(wav, 8000, 1, 16, signal.Frames()));
    const std::string capture = WriteCall(folder, "looks-like.wav", true);
    const auto result = Decode({"-j", "2", capture, wav, capture});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 7U) << result.out;
    EXPECT_EQ(lines[0], capture + ":10.0.0.1:40000>10.0.0.2:40002 0x1234abcd: 1.300 1");
    EXPECT_EQ(lines[3].rfind(wav + ":0.1", 0), 0U) << lines[3];
    EXPECT_EQ(lines[6], capture + ":10.0.0.2:40002>10.0.0.1:40000 0x00000042: 1.500 # [event]");
    const std::string warning =
        "quavix-decode: " + capture + ": warning: 10.0.0.3:5004>10.0.0.4:5004 0x00000729: payload type 18 not decoded\n";
    EXPECT_EQ(result.err, warning + warning);
}

TEST(DecodeCapture, RefusedWithOneLine) {
    TempFolder folder;
    const std::string empty = folder.File("empty.pcap");
    ASSERT_TRUE(CCaptureWriter(CaptureFormat::Pcap, CaptureLink::Ethernet).Save(empty));
    const std::string call = WriteCall(folder, "call.pcap");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    for (const Case& c : {Case{{empty}, "quavix-decode: " + empty + ": no packets in the capture\n"},
                          Case{{"--raw", call}, "quavix-decode: " + call +
                                                    ": a capture gives validated presses only (--raw, --events and "
                                                    "--trace take sound files)\n"}}) {
        const auto result = Decode(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.line);
    }
}
#endif

} // namespace
