#include "netcapture/RtpStream.h"

#include "netcapture/G722Decoder.h"
#include "soundfile/RawSource.h"

#include <algorithm>
#include <cmath>

namespace {

// Samples and silence go to the validator in pieces of at most this many.
constexpr std::size_t kSilenceChunk = 1024;

// A G.711 code as the validator's sample (16-bit value / 32767): the project's own G.711
// rule, looked up once per code instead of once per sample.
struct CG711Table {
    double value[256];
    explicit CG711Table(std::int16_t (*decode)(std::uint8_t)) {
        for (int code = 0; code < 256; ++code) {
            value[code] = decode(static_cast<std::uint8_t>(code)) / 32767.0;
        }
    }
};
const CG711Table kMulaw(MulawToLinear);
const CG711Table kAlaw(AlawToLinear);
constexpr std::uint32_t kClock = 8000; // RTP clock of G.711, G.722 and their telephone-events

} // namespace

// What a stream with audio keeps besides its presses.
struct CRtpStream::Audio {
    explicit Audio(IKeyPressSink* sink) : validator(sink) {}
    CKeyValidator validator;
    CG722Decoder g722;
    std::vector<std::int16_t> pcm; // G.722's decoded packet
};

CRtpStream::CRtpStream(const CStreamId& id, const CPayloadMap* map, const CSessionTable& sessions,
                       std::int64_t captureStartNs)
    : m_Id(id), m_Sessions(sessions), m_CaptureStartNs(captureStartNs),
      m_Events([this](const CEventTracker::Event& event) { OnEvent(event); }) {
    if (map != nullptr) {
        m_Map = std::make_unique<CPayloadMap>(*map);
        m_State = State::Confirmed; // an SDP names it
    }
}

CRtpStream::~CRtpStream() = default;

RtpCodec CRtpStream::CodecOf(const CRtpPacket& packet) const {
    const std::uint8_t type = packet.payloadType;
    if (m_Map != nullptr && m_Map->codec[type] != RtpCodec::Unknown) {
        return m_Map->codec[type];
    }
    const RtpCodec fixed = CSessionTable::StaticCodec(type);
    if (fixed != RtpCodec::Unknown) {
        return fixed;
    }
    // A dynamic type no SDP of this stream names: telephone-event if any SDP of the capture
    // calls it so, or if it has an event's 4-byte payload (no audio codec sends so little).
    if (m_Sessions.AnyNamesEvent(type) || packet.size == 4) {
        return RtpCodec::TelephoneEvent;
    }
    return RtpCodec::Other;
}

// One arrival of a stream no SDP names: steps of one SSRC's sequence (1 to 3 on, allowing a
// loss) and timestamp (forward, within a few seconds) that keep steady make it RTP.
void CRtpStream::Probe(const CRtpPacket& packet) {
    if (m_AnyArrived) {
        const auto seqStep = static_cast<std::uint16_t>(packet.sequence - m_Previous.sequence);
        const auto tsStep = packet.timestamp - m_Previous.timestamp;
        const bool steady = seqStep >= 1 && seqStep <= 3 && tsStep <= 5 * kClock;
        if (steady) {
            ++m_Steady;
        } else {
            ++m_Unsteady;
        }
    }
    if (m_Steady >= kConfirmSteps) {
        m_State = State::Confirmed;
    } else if (m_Unsteady >= kRejectSteps) {
        m_State = State::Rejected;
        m_Probed = {};
    }
}

// A packet of a stream still probed, kept until the probe decides (a copy: the capture's
// buffer is reused).
void CRtpStream::Hold(const CRtpPacket& packet, std::int64_t now) {
    CReorderWindow::Held& held = m_Probed.emplace_back();
    held.bytes.assign(packet.payload, packet.payload + packet.size);
    held.packet = packet;
    held.packet.payload = held.bytes.data();
    held.arrival = now;
}

// The reorder ring, once the stream is taken for RTP. The packets held while it was probed go
// in as they would have gone in on arrival: one pushed out of the ring meanwhile is not played,
// as it would not have been then.
void CRtpStream::OpenWindow() {
    m_Window = std::make_unique<CReorderWindow>([this](const CReorderWindow::Held& held) { Play(held); });
    const State state = m_State;
    m_State = State::Probing;
    for (const CReorderWindow::Held& held : m_Probed) {
        m_Window->Take(held.packet, held.arrival);
    }
    m_State = state;
    m_Probed = {};
}

void CRtpStream::Take(const CRtpPacket& packet, std::int64_t now) {
    if (m_State == State::Rejected) {
        return;
    }
    // A packet leaves its sender when its last sample is taken (an event's update, at its
    // duration so far). The time base is the earliest moment the packets say the stream's
    // reference timestamp sounded: the packet delayed least by the network.
    std::uint32_t sent = packet.timestamp;
    const RtpCodec codec = CodecOf(packet);
    if (codec == RtpCodec::TelephoneEvent && packet.size >= 4) {
        sent += static_cast<std::uint32_t>(packet.payload[2] << 8 | packet.payload[3]);
    } else if (codec == RtpCodec::Pcmu || codec == RtpCodec::Pcma || codec == RtpCodec::G722) {
        sent += static_cast<std::uint32_t>(packet.size); // one byte per tick, G.722 too
    }
    if (!m_AnyArrived) {
        m_AnchorNs = now;
        m_AnchorTs = sent;
    } else {
        const std::int64_t implied =
            now - static_cast<std::int64_t>(static_cast<std::int32_t>(sent - m_AnchorTs)) * (1'000'000'000 / kClock);
        // Earlier by jitter only: a sender that jumps its timestamps ahead (a new talk spurt
        // after a re-INVITE, say) says nothing about when the stream began.
        if (implied < m_AnchorNs && m_AnchorNs - implied < kMaxAnchorMoveNs) {
            m_AnchorNs = implied;
        }
    }
    if (m_State == State::Probing) {
        Probe(packet);
    }
    m_Previous = packet;
    m_AnyArrived = true;
    m_LastHeard = now;
    if (m_State == State::Rejected) {
        return;
    }
    if (m_State == State::Probing) {
        Hold(packet, now);
        return;
    }
    if (m_Window == nullptr) {
        OpenWindow();
    }
    m_Window->Take(packet, now, true);
    m_Window->Release();
    m_Events.EndQuiet(now - kEventQuietNs);
}

void CRtpStream::Finish() {
    if (m_State == State::Confirmed) {
        if (m_Window != nullptr) {
            m_Window->Flush();
        }
        m_Events.Finish();
        if (m_Audio != nullptr) {
            m_Audio->validator.Finish();
        }
    }
    // Now that the time base is known, the presses' times from the capture's start.
    const double base = static_cast<double>(m_AnchorNs - m_CaptureStartNs) * 1e-9;
    for (CCapturePress& press : m_Presses) {
        press.start += base;
        press.end += base;
        press.startNs = m_CaptureStartNs + static_cast<std::int64_t>(std::llround(press.start * 1e9));
    }
    std::stable_sort(m_Presses.begin(), m_Presses.end(),
                     [](const CCapturePress& a, const CCapturePress& b) { return a.start < b.start; });
}

void CRtpStream::Play(const CReorderWindow::Held& held) {
    if (m_State != State::Confirmed) {
        return; // pushed out of the window while the stream was still being looked at
    }
    const CRtpPacket& packet = held.packet;
    const RtpCodec codec = CodecOf(packet);
    switch (codec) {
    case RtpCodec::Pcmu:
    case RtpCodec::Pcma:
    case RtpCodec::G722:
        PlayAudio(codec, packet);
        break;
    case RtpCodec::TelephoneEvent:
        m_Events.Take(packet.payload, packet.size, packet.timestamp, packet.marker, held.arrival);
        break;
    case RtpCodec::ComfortNoise: // silence by the timestamps of the next audio
        break;
    case RtpCodec::Unknown:
    case RtpCodec::Other:
        m_Undecoded.set(packet.payloadType);
        break;
    }
}

void CRtpStream::PlayAudio(RtpCodec codec, const CRtpPacket& packet) {
    const std::uint32_t samplesPerTick = codec == RtpCodec::G722 ? 2 : 1;
    if (m_Audio == nullptr) {
        m_AudioCodec = codec;
        m_SamplesPerTick = samplesPerTick;
        m_Rate = kClock * samplesPerTick;
        m_AudioBaseTs = m_NextAudioTs = packet.timestamp;
        // The validator only for a stream that has audio: event streams and streams that turn
        // out not to be RTP stay small.
        m_Audio = std::make_unique<Audio>(static_cast<IKeyPressSink*>(this));
        m_Audio->validator.Restart(m_Rate);
    } else if (samplesPerTick != m_SamplesPerTick) {
        return; // a switch between narrow and wide band within one stream: the first one counts
    }
    if (codec == RtpCodec::G722 && m_AudioCodec != RtpCodec::G722) {
        m_Audio->g722.Reset();
    }
    m_AudioCodec = codec;
    const std::size_t count = packet.size * samplesPerTick;
    if (codec == RtpCodec::G722) {
        std::vector<std::int16_t>& pcm = m_Audio->pcm;
        pcm.resize(std::max(pcm.size(), count)); // grows to the largest packet once
        m_Audio->g722.Decode(packet.payload, packet.size, pcm.data());
    }
    // Where the packet lies against the audio so far: a gap (lost packets, silence
    // suppression) is filled with silence, an overlap is cut off the packet, and a jump beyond
    // the longest gap starts a new segment at the packet.
    auto offset = static_cast<std::int32_t>(packet.timestamp - m_NextAudioTs);
    if (offset > static_cast<std::int32_t>(kMaxGapTicks) || offset < -static_cast<std::int32_t>(kMaxGapTicks)) {
        StartSegment(packet.timestamp);
        offset = 0;
    }
    std::size_t skip = 0;
    if (offset > 0) {
        FeedSilence(std::uint64_t{static_cast<std::uint32_t>(offset)} * m_SamplesPerTick);
    } else if (offset < 0) {
        skip = std::min<std::size_t>(count, static_cast<std::size_t>(-static_cast<std::int64_t>(offset)) * m_SamplesPerTick);
    }
    Feed(codec, packet.payload, skip, count);
    if (static_cast<std::int32_t>(packet.timestamp + static_cast<std::uint32_t>(count / m_SamplesPerTick) - m_NextAudioTs) > 0) {
        m_NextAudioTs = packet.timestamp + static_cast<std::uint32_t>(count / m_SamplesPerTick);
    }
}

// A new segment from the packet with this timestamp on: the validator hears silence for as long
// as it may take to report a key that sounded up to the jump (as a filled gap would have
// reported it), then starts again with its frame 0 at the packet.
void CRtpStream::StartSegment(std::uint32_t timestamp) {
    CKeyValidator& validator = m_Audio->validator;
    FeedSilence(validator.GetLatencyFrames());
    validator.Finish();
    validator.Restart(m_Rate);
    m_AudioBaseTs = m_NextAudioTs = timestamp;
}

// Samples [from, to) of the packet's audio to the validator, in pieces on the stack (the
// same few cache lines for every stream).
void CRtpStream::Feed(RtpCodec codec, const std::uint8_t* payload, std::size_t from, std::size_t to) {
    double samples[kSilenceChunk];
    const double* table = codec == RtpCodec::Pcmu ? kMulaw.value : kAlaw.value;
    while (from < to) {
        const std::size_t n = std::min(to - from, kSilenceChunk);
        if (codec == RtpCodec::G722) {
            for (std::size_t i = 0; i < n; ++i) {
                samples[i] = m_Audio->pcm[from + i] / 32767.0;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                samples[i] = table[payload[from + i]];
            }
        }
        m_Audio->validator.TakeSamples(samples, n);
        m_SamplesDecoded += n;
        from += n;
    }
}

void CRtpStream::FeedSilence(std::uint64_t count) {
    static const double kZeros[kSilenceChunk] = {};
    m_SamplesDecoded += count;
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kSilenceChunk));
        m_Audio->validator.TakeSamples(kZeros, n);
        count -= n;
    }
}

// Seconds from the time base's timestamp to an RTP timestamp of the stream.
double CRtpStream::Seconds(std::uint32_t timestamp) const {
    return static_cast<double>(static_cast<std::int32_t>(timestamp - m_AnchorTs)) / kClock;
}

CCapturePress CRtpStream::MakePress(char key, bool event, double start, double end) const {
    CCapturePress press;
    press.stream = m_Id;
    press.key = key;
    press.event = event;
    press.start = start;
    press.end = end;
    return press;
}

void CRtpStream::OnEvent(const CEventTracker::Event& event) {
    const double start = Seconds(event.timestamp);
    CCapturePress press = MakePress(event.key, true, start, start + static_cast<double>(event.duration) / kClock);
    // The level the event asks for is of the pair (-volume dBm0); each tone has half the
    // power, and a full-scale G.711 sine is +3.14 dBm0.
    press.rowDbfs = press.colDbfs = -event.volume - 3.01 - 3.14;
    m_Presses.push_back(press);
}

void CRtpStream::OnKeyPress(const CKeyPress& key) {
    const double base = Seconds(m_AudioBaseTs);
    CCapturePress press = MakePress(key.key, false, base + static_cast<double>(key.startFrame) / m_Rate,
                                    base + static_cast<double>(key.endFrame) / m_Rate);
    press.rowDbfs = key.rowDbfs;
    press.colDbfs = key.colDbfs;
    m_Presses.push_back(press);
}
