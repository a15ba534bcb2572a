// quavix-capture-gen: writes a capture of many calls at once, for the capture decoding bench.
// Each call: a SIP INVITE with SDP, then for its length the caller's G.711 mu-law audio (faint
// noise with a key every 6 s, 2 s in) and the callee's A-law audio (noise) with the caller's
// keys as telephone-events 40 ms after each tone (a gateway sending them both ways). Calls
// start 50 ms apart, so all are alive at once. Prints the number of tone and event keys.
//
//   quavix-capture-gen [--calls N] [--seconds S] [--pcapng] OUT
#include "tests/support/CaptureWriter.h"
#include "tests/support/DtmfSignal.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quavix::test;

constexpr std::int64_t kT0 = 1'772'366'400'000'000'000;
// The calls share eight prepared pairs of audio, picked by call number modulo 8, so synthesis cost
// does not grow with the number of calls.
constexpr int kVariants = 8;
// A key's position here is also its telephone-event code, so the order must stay: '*' is 10, '#'
// is 11, 'A' is 12.
constexpr const char* kKeys = "0123456789*#ABCD";

// One simulated call: startNs is on the same absolute nanosecond scale as kT0, and variant indexes
// the prepared audio and key lists.
struct Call {
    NetEndpoint caller, callee;
    std::int64_t startNs;
    int variant;
};

// The caller's audio of a variant: noise at -45 dBFS, a key of 100 ms at 2 s and every 6 s.
std::vector<std::int16_t> CallerAudio(int variant, double seconds, std::string& keys) {
    CSignal s(8000, static_cast<std::uint32_t>(variant + 1));
    s.Noise(-45).Gap(2000);
    // A key is added only if its whole 6 s period fits. With 60 s, k ends at 8, because 2 + 6 * 9
    // = 56 fits and 62 does not: nine keys. Below 8 s there are none.
    for (int k = 0; 2.0 + 6.0 * (k + 1) <= seconds; ++k) {
        // Variants start five keys apart and wrap after 16: variant 3 starts at 'D' and goes on
        // with '0'.
        const char key = kKeys[(variant * 5 + k) % 16];
        keys += key;
        s.Key(key, 100, KeyShape{-12.0}).Gap(5900);
    }
    // Tops the signal up in 100 ms steps until the copy below can read the full length.
    while (s.FrameCount() < static_cast<std::size_t>(seconds * 8000)) {
        s.Gap(100);
    }
    std::vector<std::int16_t> mono(static_cast<std::size_t>(seconds * 8000));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        // Frames() interleaves two samples per frame; the first of each pair becomes the mono
        // signal.
        mono[i] = s.Frames()[2 * i];
    }
    return mono;
}

// Builds the 12-byte RTP header, multi-byte fields in network order. 0x80 is version 2 with no
// padding, extension or contributing sources; the marker is the top bit of the second byte, above
// the 7-bit payload type.
std::vector<std::uint8_t> Rtp(int type, bool marker, std::uint16_t seq, std::uint32_t ts, std::uint32_t ssrc) {
    return {0x80,
            static_cast<std::uint8_t>((marker ? 0x80 : 0) | type),
            static_cast<std::uint8_t>(seq >> 8),
            static_cast<std::uint8_t>(seq),
            static_cast<std::uint8_t>(ts >> 24),
            static_cast<std::uint8_t>(ts >> 16),
            static_cast<std::uint8_t>(ts >> 8),
            static_cast<std::uint8_t>(ts),
            static_cast<std::uint8_t>(ssrc >> 24),
            static_cast<std::uint8_t>(ssrc >> 16),
            static_cast<std::uint8_t>(ssrc >> 8),
            static_cast<std::uint8_t>(ssrc)};
}

} // namespace

int main(int argc, char** argv) {
    int calls = 100;
    double seconds = 60;
    CaptureFormat format = CaptureFormat::Pcap;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--calls" && i + 1 < argc) {
            calls = std::atoi(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--pcapng") {
            format = CaptureFormat::Pcapng;
        } else if (a == "--help") {
            std::puts("usage: quavix-capture-gen [--calls N] [--seconds S] [--pcapng] OUT");
            return 0;
        } else {
            out = a;
        }
    }
    // The limit of 60000 calls keeps c / 250 at 239 or less, so it fits an address octet, and
    // keeps the SSRC ranges of the two directions apart.
    if (out.empty() || calls < 1 || calls > 60000 || seconds < 1) {
        std::fputs("usage: quavix-capture-gen [--calls N] [--seconds S] [--pcapng] OUT\n", stderr);
        return 2;
    }
    std::vector<std::string> keys(kVariants);
    std::vector<std::vector<std::int16_t>> caller, callee;
    for (int v = 0; v < kVariants; ++v) {
        caller.push_back(CallerAudio(v, seconds, keys[v]));
        std::string none;
        // Only the length of this audio is used: its keys are dropped and its samples are replaced
        // by plain noise below.
        callee.push_back(CallerAudio(kVariants + v, seconds, none));
        std::fill(callee.back().begin(), callee.back().end(), 0);
        CSignal noise(8000, static_cast<std::uint32_t>(100 + v));
        noise.Noise(-50).Gap(seconds * 1000);
        for (std::size_t i = 0; i < callee.back().size(); ++i) {
            callee.back()[i] = noise.Frames()[2 * i];
        }
    }
    std::vector<Call> all;
    for (int c = 0; c < calls; ++c) {
        const std::string a = "10.1." + std::to_string(c / 250) + "." + std::to_string(c % 250 + 1);
        const std::string b = "10.2." + std::to_string(c / 250) + "." + std::to_string(c % 250 + 1);
        all.push_back({{a, static_cast<std::uint16_t>(20000 + 2 * (c % 20000))},
                       {b, static_cast<std::uint16_t>(30000 + 2 * (c % 10000))},
                       kT0 + static_cast<std::int64_t>(c) * 50'000'000, c % kVariants});
    }
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) {
        std::perror(out.c_str());
        return 2;
    }
    CCaptureWriter writer(format, CaptureLink::Ethernet);
    bool ok = writer.Drain(file, true);
    long toneKeys = 0, eventKeys = 0;
    const auto packetsPerCall = static_cast<std::size_t>(seconds * 50);
    constexpr std::int64_t kPacketNs = 20'000'000;
    constexpr std::int64_t kSlotNs = 10'000'000; // calls start 50 ms apart: two phases of 20 ms
    // The callee's audio and telephone-events share one SSRC, so they must draw from one sequence
    // counter per call, in the order the packets are added.
    std::vector<std::uint16_t> downSequence(all.size());
    const std::int64_t endNs = all.back().startNs + static_cast<std::int64_t>(packetsPerCall + 1) * kPacketNs;
    for (std::int64_t slot = kT0; slot <= endNs; slot += kSlotNs) {
        for (std::size_t c = 0; c < all.size(); ++c) {
            const Call& call = all[c];
            const std::int64_t since = slot - call.startNs;
            // Odd calls run 10 ms out of phase with even ones. At 60 ms call 1, started at 50 ms,
            // is skipped; at 70 ms it has since = 20 ms and sends packet n = 1.
            if (since < 0 || since % kPacketNs != 0) {
                continue;
            }
            const auto n = static_cast<std::size_t>(since / kPacketNs);
            // The first slot of a call carries only signalling, one message each way 5 ms apart.
            // Audio starts at n = 1, after the payload types have been announced.
            if (n == 0) {
                writer.Add(Datagram{slot, {call.caller.address, 5060}, {call.callee.address, 5060},
                                    SipWithSdp(call.callee, {"0 PCMU/8000", "8 PCMA/8000", "101 telephone-event/8000"})});
                writer.Add(Datagram{slot + 5'000'000, {call.callee.address, 5060}, {call.caller.address, 5060},
                                    SipWithSdp(call.caller, {"8 PCMA/8000", "101 telephone-event/8000"}, true)});
                continue;
            }
            if (n > packetsPerCall) {
                continue;
            }
            const std::size_t p = n - 1;
            const auto& audioUp = caller[static_cast<std::size_t>(call.variant)];
            const auto& audioDown = callee[static_cast<std::size_t>(call.variant)];
            const std::string& callKeys = keys[static_cast<std::size_t>(call.variant)];
            // 20 ms at 8000 Hz is 160 samples, which is both the timestamp step and the G.711
            // payload size in bytes.
            const auto ts = static_cast<std::uint32_t>(p * 160);
            auto up = Rtp(0, p == 0, static_cast<std::uint16_t>(p + 7 * c), 1000 + ts, 0x10000 + static_cast<std::uint32_t>(c));
            auto down = Rtp(8, p == 0, downSequence[c]++, 5000 + ts, 0x20000 + static_cast<std::uint32_t>(c));
            for (std::size_t i = 0; i < 160; ++i) {
                up.push_back(LinearToMulaw(audioUp[p * 160 + i]));
                down.push_back(LinearToAlaw(audioDown[p * 160 + i]));
            }
            writer.Add(Datagram{slot, call.caller, call.callee, up});
            writer.Add(Datagram{slot + 300'000, call.callee, call.caller, down});
            // The callee's event for a key (2 s + 6 s k in, 100 ms), 40 ms after the tone: an
            // update every 20 ms, then three end packets.
            for (std::size_t k = 0; k < callKeys.size(); ++k) {
                // Key 0 gives packet 2040 / 20 = 102 and key 1 packet 402. Key 0's event then
                // covers packets 102 to 109: five updates and three ends.
                const std::size_t first = (2000 + 6000 * k + 40) / 20;
                if (p < first || p >= first + 5 + 3) {
                    continue;
                }
                const std::size_t step = p - first;
                const bool end = step >= 5;
                // Durations are in timestamp units: 160, 320 and so on to 800, which is 100 ms.
                // The end packets repeat 800.
                const auto duration = static_cast<unsigned>(end ? 800 : 160 * (step + 1));
                const auto code = static_cast<std::uint8_t>(std::string(kKeys).find(callKeys[k]));
                // All eight packets of an event keep the timestamp of its start while the sequence
                // number advances; only the first has the marker.
                auto event = Rtp(101, step == 0, downSequence[c]++, 5000 + static_cast<std::uint32_t>(first * 160),
                                 0x20000 + static_cast<std::uint32_t>(c));
                // The four payload bytes are the event code, the end bit with volume 10, and the
                // duration with its high byte first.
                event.insert(event.end(), {code, static_cast<std::uint8_t>((end ? 0x80 : 0) | 10),
                                           static_cast<std::uint8_t>(duration >> 8), static_cast<std::uint8_t>(duration)});
                writer.Add(Datagram{slot + 600'000, call.callee, call.caller, event});
            }
        }
        // Draining after each slot writes packets out as the run proceeds. After a failure ok
        // stays false and further drains are skipped.
        ok = ok && writer.Drain(file, false);
    }
    for (const Call& call : all) {
        toneKeys += static_cast<long>(keys[static_cast<std::size_t>(call.variant)].size());
    }
    // Each key in the lists yields one event, and its 6 s period leaves room for all eight
    // packets, so the totals are equal without counting packets.
    eventKeys = toneKeys;
    // fclose stands first so that the file is closed even after an earlier failure, and an error
    // while flushing still counts.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", out.c_str());
        return 2;
    }
    std::printf("%ld tone keys, %ld event keys\n", toneKeys, eventKeys);
    return 0;
}
