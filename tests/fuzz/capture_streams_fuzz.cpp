// libFuzzer target: the capture decoder in shapes that mutating a capture's bytes seldom reaches:
// tens of thousands of streams at once, and timestamps that leap. An input is a recipe for a
// capture rather than its bytes (raw IPv4, UDP, RTP), so that a few bytes make a large one:
//
//   byte 0      fan-out: each packet below goes out on 2^(byte & 15) streams (up to 32768),
//               SSRCs of their own; bit 4 spreads the streams over source ports as well
//   then 6 bytes a packet:
//     0         the packet's stream group (256 groups, each with its own sequence and timestamp)
//     1         payload type by its value % 6: 0 (mu-law), 8 (A-law), 9 (G.722), 101
//               (telephone-event), 13 (comfort noise), 96 (dynamic)
//     2         sequence step (0 repeats a packet, 255 goes back one)
//     3-4       timestamp step, big-endian; byte 1 bit 7 multiplies it by 4096 (a leap of up to
//               33 million ticks, an hour at 8 kHz, and more with the wrap)
//     5         payload bytes (4 times its low six bits, each of this byte's value) and, by
//               its top two bits, the capture-time step: 0, 1 ms, 20 ms or 2 s
//
// At most kMaxPackets packets are written. Whatever the recipe, the capture is decoded or
// refused with a reason, never a crash, a hang or memory out of proportion (scripts/fuzz.sh
// limits it).
#include "netcapture/CaptureDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::size_t kMaxPackets = 50'000;
constexpr std::uint8_t kPayloadTypes[6] = {0, 8, 9, 101, 13, 96};

const std::string& ScratchFile() {
    static const std::string path = "/tmp/quavix-capture-streams-fuzz-" + std::to_string(getpid());
    return path;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

struct Group {
    std::uint16_t sequence = 1;
    std::uint32_t timestamp = 0;
};

class CNullSink : public ICaptureSink {
public:
    void OnStream(const CStreamId&, const std::vector<CCapturePress>&) override {}
    void OnWarning(const std::string&) override {}
};

// One pcap record: a raw IPv4 packet carrying a UDP datagram with this RTP packet.
void AddPacket(std::vector<std::uint8_t>& file, std::uint64_t ns, std::uint32_t source,
               std::uint16_t sourcePort, std::uint8_t type, const Group& g, std::uint32_t ssrc,
               std::uint8_t fill, std::size_t size) {
    const auto udpLength = static_cast<std::uint32_t>(8 + 12 + size);
    PutLe32(file, static_cast<std::uint32_t>(ns / 1'000'000'000));
    PutLe32(file, static_cast<std::uint32_t>(ns % 1'000'000'000 / 1000));
    PutLe32(file, 20 + udpLength);
    PutLe32(file, 20 + udpLength);
    file.insert(file.end(), {0x45, 0x00});
    Put16(file, 20 + udpLength);
    file.insert(file.end(), {0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00});
    Put32(file, source);
    Put32(file, 0x0A010001); // 10.1.0.1
    Put16(file, sourcePort);
    Put16(file, 5004);
    Put16(file, udpLength);
    Put16(file, 0);
    file.insert(file.end(), {0x80, type});
    Put16(file, g.sequence);
    Put32(file, g.timestamp);
    Put32(file, ssrc);
    file.insert(file.end(), size, fill);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t fanOut = std::size_t{1} << (data[0] & 15);
    const bool spread = (data[0] & 16) != 0;
    std::vector<std::uint8_t> file;
    PutLe32(file, 0xA1B2C3D4);
    file.insert(file.end(), {2, 0, 4, 0});
    PutLe32(file, 0);
    PutLe32(file, 0);
    PutLe32(file, 65535);
    PutLe32(file, 101); // raw IP
    std::vector<Group> groups(256);
    std::uint64_t ns = 1'772'366'400'000'000'000;
    std::size_t packets = 0;
    for (std::size_t at = 1; at + 6 <= size && packets < kMaxPackets; at += 6) {
        const std::uint8_t* r = data + at;
        Group& g = groups[r[0]];
        const std::uint8_t type = kPayloadTypes[(r[1] & 0x7F) % 6];
        g.sequence = static_cast<std::uint16_t>(g.sequence + (r[2] == 255 ? 0xFFFF : r[2]));
        const std::uint32_t step = static_cast<std::uint32_t>(r[3] << 8 | r[4]);
        g.timestamp += (r[1] & 0x80) != 0 ? step * 4096 : step;
        static constexpr std::uint64_t kTimeSteps[4] = {0, 1'000'000, 20'000'000, 2'000'000'000};
        ns += kTimeSteps[r[5] >> 6];
        const std::size_t bytes = static_cast<std::size_t>(r[5] & 0x3F) * 4;
        for (std::size_t k = 0; k < fanOut && packets < kMaxPackets; ++k, ++packets) {
            const auto port = static_cast<std::uint16_t>(spread ? 1024 + k % 60000 : 4000);
            const auto ssrc = static_cast<std::uint32_t>(r[0]) << 24 | static_cast<std::uint32_t>(k);
            AddPacket(file, ns, 0x0A000001 + static_cast<std::uint32_t>(r[0]), port, type, g, ssrc, r[5],
                      bytes);
        }
    }
    std::FILE* out = std::fopen(ScratchFile().c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
        std::abort();
    }
    std::fclose(out);
    CNullSink sink;
    CCaptureDecoder decoder(sink);
    const std::string error = decoder.Run(ScratchFile());
    if (packets > 0 && !error.empty()) {
        std::abort(); // a capture with packets is decoded, whatever they hold
    }
    if (decoder.PeakStreams() > CCaptureDecoder::kMaxStreams) {
        std::abort();
    }
    return 0;
}
