#include "netcapture/CaptureDecoder.h"

#include "netcapture/PcapApi.h"
#include "netcapture/RtpPacket.h"
#include "netcapture/RtpStream.h"
#include "netcapture/SessionTable.h"
#include "netcapture/UdpDatagram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <sys/stat.h>

namespace {

// How often, in capture time, quiet streams are looked for.
constexpr std::int64_t kSweepNs = 1'000'000'000;

struct PcapCloser {
    void operator()(pcap_t* p) const { Pcap()->close(p); }
};

// The latest capture time taken as it stands (2200-01-01): any later one, as a broken file may
// hold, is held there, so that times in nanoseconds never overflow.
constexpr std::int64_t kLatestSeconds = 7'258'118'400;

std::int64_t CaptureNs(const pcap_pkthdr& header) {
    // Opened with nanosecond precision: tv_usec holds nanoseconds.
    const std::int64_t seconds = std::clamp<std::int64_t>(header.ts.tv_sec, 0, kLatestSeconds);
    return seconds * 1'000'000'000 + std::clamp<std::int64_t>(header.ts.tv_usec, 0, 999'999'999);
}

} // namespace

struct CCaptureDecoder::State {
    ICaptureSink& sink;
    CSessionTable sessions;
    std::unordered_map<CStreamId, std::unique_ptr<CRtpStream>, CStreamIdHash> streams;
    std::vector<CStreamId> order; // streams in order of their first packet, for the end
    // The streams met lately by the slot of their key's hash: most packets find their stream
    // here without the map. Emptied whenever a stream is freed.
    struct Recent {
        CStreamId id;
        CRtpStream* stream = nullptr;
    };
    static constexpr std::size_t kRecent = 1024;
    std::vector<Recent> recent = std::vector<Recent>(kRecent);
    bool started = false;
    std::int64_t startNs = 0;
    std::int64_t nowNs = 0;   // the latest capture time seen
    std::int64_t sweptNs = 0; // when quiet streams were last looked for
    std::uint64_t fragments = 0;
    std::uint64_t cutPackets = 0;
    std::size_t peak = 0;
    std::uint64_t samples = 0; // given to the validators by the streams ended so far
    // Streams dropped to stay within kMaxStreams: probed ones let go, and packets of new ones
    // turned away while the streams alive were RTP (until the next sweep).
    std::uint64_t probesDropped = 0;
    std::uint64_t packetsDropped = 0;
    bool full = false;

    explicit State(ICaptureSink& s) : sink(s) {}

    void TakeDatagram(const CUdpDatagram& udp, std::int64_t now);
    bool MakeRoom();
    void Free(std::unordered_map<CStreamId, std::unique_ptr<CRtpStream>, CStreamIdHash>::iterator found);
    void EndStream(CRtpStream& stream);
    void Sweep();
    void Finish();
    void WarnDropped();
};

void CCaptureDecoder::State::TakeDatagram(const CUdpDatagram& udp, std::int64_t now) {
    CRtpPacket rtp;
    if (!ParseRtp(udp.payload, udp.size, rtp)) {
        sessions.TakeSip(udp.payload, udp.size, now); // SIP begins with a letter: never RTP
        return;
    }
    const CStreamId id{udp.src, udp.dst, rtp.ssrc};
    const std::size_t hash = CStreamIdHash{}(id);
    Recent& slot = recent[hash % kRecent];
    if (slot.stream != nullptr && slot.id == id) {
        slot.stream->Take(rtp, now);
        return;
    }
    auto found = streams.find(id);
    if (found == streams.end()) {
        if (streams.size() >= kMaxStreams && !MakeRoom()) {
            ++packetsDropped;
            return;
        }
        const CPayloadMap* map = sessions.Find(udp.dst, now);
        if (map == nullptr) {
            map = sessions.Find(udp.src, now); // the sender's own SDP, for one-sided captures
        }
        found = streams.emplace(id, std::make_unique<CRtpStream>(id, map, sessions, startNs)).first;
        order.push_back(id);
        peak = std::max(peak, streams.size());
    }
    slot = Recent{id, found->second.get()};
    found->second->Take(rtp, now);
}

// Room for a new stream while kMaxStreams are alive: the streams not (or not yet) taken for
// RTP go, the oldest first, a quarter of the limit at a time, so that this pass over the
// streams is paid once for many new ones. When fewer could go (the streams alive are RTP), no
// further pass is made until the next sweep: new streams are dropped meanwhile.
bool CCaptureDecoder::State::MakeRoom() {
    if (full) {
        return false;
    }
    std::size_t excess = streams.size() - (kMaxStreams - kMaxStreams / 4);
    std::vector<CStreamId> alive;
    alive.reserve(streams.size());
    for (const CStreamId& id : order) {
        auto found = streams.find(id);
        if (found == streams.end()) {
            continue;
        }
        if (excess > 0 && !found->second->IsConfirmed()) {
            Free(found); // never looked like RTP: nothing to report
            ++probesDropped;
            --excess;
        } else {
            alive.push_back(id);
        }
    }
    order.swap(alive);
    full = excess > 0;
    return streams.size() < kMaxStreams;
}

// Frees a stream and forgets it in the slot that may name it.
void CCaptureDecoder::State::Free(
    std::unordered_map<CStreamId, std::unique_ptr<CRtpStream>, CStreamIdHash>::iterator found) {
    Recent& slot = recent[CStreamIdHash{}(found->first) % kRecent];
    if (slot.stream == found->second.get()) {
        slot = Recent{};
    }
    samples += found->second->SamplesDecoded();
    streams.erase(found);
}

void CCaptureDecoder::State::EndStream(CRtpStream& stream) {
    stream.Finish();
    if (!stream.IsConfirmed()) {
        return; // never looked like RTP
    }
    sink.OnStream(stream.Id(), stream.Presses());
    for (int type = 0; type < 128; ++type) {
        if (stream.Undecoded().test(static_cast<std::size_t>(type))) {
            sink.OnWarning(stream.Id().Text() + ": payload type " + std::to_string(type) + " not decoded");
        }
    }
}

// Ends the streams that went quiet, in the order they began.
void CCaptureDecoder::State::Sweep() {
    sweptNs = nowNs;
    std::vector<CStreamId> alive;
    for (const CStreamId& id : order) {
        auto found = streams.find(id);
        if (found == streams.end()) {
            continue;
        }
        const std::int64_t quiet = found->second->IsConfirmed() ? kQuietNs : kQuietOtherNs;
        if (found->second->LastHeard() < nowNs - quiet) {
            EndStream(*found->second);
            Free(found);
        } else {
            alive.push_back(id);
        }
    }
    order.swap(alive);
    full = false;
    sessions.Forget(nowNs - kSessionQuietNs);
}

void CCaptureDecoder::State::Finish() {
    for (const CStreamId& id : order) {
        auto found = streams.find(id);
        if (found != streams.end()) {
            EndStream(*found->second);
            Free(found);
        }
    }
    order.clear();
    std::fill(recent.begin(), recent.end(), Recent{});
}

void CCaptureDecoder::State::WarnDropped() {
    if (probesDropped == 0 && packetsDropped == 0) {
        return;
    }
    // Appended piece by piece: GCC 12 at -O3 takes a chain of + for an overlapping copy.
    std::string line = "more than ";
    line.append(std::to_string(kMaxStreams)).append(" streams at once:");
    if (probesDropped > 0) {
        line.append(" ").append(std::to_string(probesDropped)).append(" streams dropped before they looked like RTP");
    }
    if (packetsDropped > 0) {
        line.append(probesDropped > 0 ? ", " : " ")
            .append(std::to_string(packetsDropped))
            .append(" packets of new streams dropped");
    }
    sink.OnWarning(line);
}

CCaptureDecoder::CCaptureDecoder(ICaptureSink& sink) : m_Sink(sink) {}

CCaptureDecoder::~CCaptureDecoder() {
    delete m_State;
}

std::string CCaptureDecoder::Run(const std::string& path, CCaptureProgress progress) {
    const CPcapApi* api = Pcap();
    if (api == nullptr) {
        return PcapMissing();
    }
    char error[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap_t, PcapCloser> pcap(
        api->openOffline(path.c_str(), PCAP_TSTAMP_PRECISION_NANO, error));
    if (pcap == nullptr) {
        return error[0] != 0 ? std::string(error) : std::string("cannot read the capture");
    }
    std::FILE* file = api->file(pcap.get());
    std::uint64_t size = 0;
    if (struct stat info {}; file != nullptr && fstat(fileno(file), &info) == 0) {
        size = static_cast<std::uint64_t>(info.st_size);
    }
    if (progress.total != nullptr) {
        *progress.total = size;
    }
    delete m_State;
    m_State = new State(m_Sink);
    State& s = *m_State;
    const int link = api->datalink(pcap.get());
    if (!IsKnownLinkType(link)) {
        const char* name = api->datalinkName(link);
        m_Sink.OnWarning("link type " + std::to_string(link) + (name != nullptr ? std::string(" (") + name + ")" : "") +
                         " not decoded");
    }
    std::uint64_t packets = 0;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    int result = 0;
    while ((result = api->nextEx(pcap.get(), &header, &bytes)) == 1) {
        const std::int64_t now = CaptureNs(*header);
        if (!s.started) {
            s.started = true;
            s.startNs = s.nowNs = s.sweptNs = now;
        }
        s.nowNs = std::max(s.nowNs, now);
        ++packets;
        if (s.nowNs - s.sweptNs >= kSweepNs) { // before the packet: it may begin a stream of an ended one's key
            s.Sweep();
            if (progress.bytes != nullptr && file != nullptr) {
                *progress.bytes = static_cast<std::uint64_t>(std::max(0L, std::ftell(file)));
            }
        }
        CUdpDatagram udp;
        switch (TakeApartFrame(link, bytes, header->caplen, udp)) {
        case FrameVerdict::Udp:
            s.TakeDatagram(udp, now);
            break;
        case FrameVerdict::Fragment:
            ++s.fragments;
            break;
        case FrameVerdict::Cut:
            ++s.cutPackets;
            break;
        case FrameVerdict::Other:
            break;
        }
    }
    if (result == PCAP_ERROR) {
        m_Sink.OnWarning("capture cut short after " + std::to_string(packets) + " packets: " +
                         api->geterr(pcap.get()));
    }
    s.Finish();
    m_PeakStreams = s.peak;
    m_SamplesDecoded = s.samples;
    s.WarnDropped();
    if (s.fragments > 0) {
        m_Sink.OnWarning(std::to_string(s.fragments) + " IP fragments skipped (not reassembled)");
    }
    if (s.cutPackets > 0) {
        m_Sink.OnWarning(std::to_string(s.cutPackets) + " packets cut short by the capture skipped");
    }
    if (progress.bytes != nullptr) {
        *progress.bytes = size;
    }
    return packets == 0 && result != PCAP_ERROR ? "no packets in the capture" : std::string();
}
