// The G.722 decoder against another implementation's decoding of the same bits (data/key5.g722:
// a "5" of 100 ms, the pair peaking at -8 dBFS before a mix with faint noise halved it,
// 16 kHz, encoded by ffmpeg; data/key5.s16: ffmpeg's
// decoding of it), and the key heard in a G.722 call.
#include "CaptureTestSupport.h"
#include "netcapture/G722Decoder.h"

#include <fstream>
#include <iterator>

namespace capture_test {
namespace {

std::vector<std::uint8_t> ReadData(const std::string& name) {
    std::ifstream in(std::string(QUAVIX_NETCAPTURE_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(G722, DecodesBitExactWithAnotherDecoder) {
    const auto codes = ReadData("key5.g722");
    const auto reference = ReadData("key5.s16");
    ASSERT_EQ(codes.size(), 3200U);
    ASSERT_EQ(reference.size(), 4 * codes.size());
    // In uneven pieces, as packets come: the state carries over.
    std::vector<std::int16_t> out(2 * codes.size());
    CG722Decoder decoder;
    for (std::size_t at = 0; at < codes.size(); at += 77) {
        const std::size_t n = std::min<std::size_t>(77, codes.size() - at);
        decoder.Decode(codes.data() + at, n, out.data() + 2 * at);
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto expected = static_cast<std::int16_t>(reference[2 * i] | reference[2 * i + 1] << 8);
        differ += out[i] != expected ? 1 : 0;
    }
    EXPECT_EQ(differ, 0U);
    // Reset starts afresh: the same bits decode the same way again.
    decoder.Reset();
    std::vector<std::int16_t> again(out.size());
    decoder.Decode(codes.data(), codes.size(), again.data());
    EXPECT_EQ(again, out);
}

TEST(G722, KeyHeardInACall) {
    CRtpFlow flow(kAlice, kBob, 0x722, kT0);
    flow.Encoded(9, ReadData("key5.g722"), 160);
    CCaptureWriter writer(CaptureFormat::Pcapng, CaptureLink::Ethernet);
    writer.Add(flow.Datagrams());
    const Decoded d = DecodeCapture(writer);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.Keys(false), "5");
    // The key starts 150 ms into the call, whose first packet is sent 20 ms in.
    EXPECT_NEAR(d.presses[0].start, 0.150 - 0.020, 0.003);
    EXPECT_NEAR(d.presses[0].end - d.presses[0].start, 0.100, 0.005);
    // The pair peaks at -8 dBFS (each tone 6 dB below), halved by the mix with the noise.
    EXPECT_NEAR(d.presses[0].rowDbfs, -8 - 6.02 - 6.02, 1.0);
}

} // namespace
} // namespace capture_test
