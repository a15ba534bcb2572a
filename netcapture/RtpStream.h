#pragma once
// One RTP stream of a capture: its packets put in order, its audio decoded (G.711 µ-law and
// A-law, G.722) with gaps filled with silence by the RTP timestamp and fed to the key
// validator, its telephone-events turned into presses. Presses are kept until the stream ends
// (a stream's lines print together), times in seconds from the capture's first packet.
//
// A stream the capture's SDP does not name is taken for RTP only once it looks like it: a few
// packets of one SSRC with steady sequence and timestamp steps; until then it is held back.
// A timestamp that jumps by more than a few seconds (either way) starts a new segment of the
// stream: the validator starts afresh at that packet, so a jump costs the same whatever its length.
//
// Memory: a stream being probed holds a few hundred bytes and the packets it has had (at most
// seven: the probe decides by then); the reorder ring, the payload map of an SDP and the
// validator are made only once the stream is taken for RTP (the map when an SDP names it, the
// validator with its first audio packet).
//
// Threads: one thread (the one reading the capture).
#include "detector/KeyValidator.h"
#include "netcapture/CapturePress.h"
#include "netcapture/EventTracker.h"
#include "netcapture/ReorderWindow.h"
#include "netcapture/SessionTable.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class CRtpStream final : private IKeyPressSink {
public:
    // map: the payload types an SDP gave for the stream's endpoints, or null (then static
    // types, any SDP's telephone-event types, and a 4-byte payload of a dynamic type).
    // captureStartNs: the capture time of the capture's first packet.
    CRtpStream(const CStreamId& id, const CPayloadMap* map, const CSessionTable& sessions, std::int64_t captureStartNs);
    ~CRtpStream();
    CRtpStream(const CRtpStream&) = delete;
    CRtpStream& operator=(const CRtpStream&) = delete;

    // A packet of the stream as it arrived; now: its capture time in ns.
    void Take(const CRtpPacket& packet, std::int64_t now);
    // Everything held is decoded, a press in progress ends; the presses in order of start,
    // with their times (until then, Presses() holds them from the time base).
    void Finish();

    bool IsConfirmed() const { return m_State == State::Confirmed; }
    bool IsRejected() const { return m_State == State::Rejected; }
    std::int64_t LastHeard() const { return m_LastHeard; }
    const CStreamId& Id() const { return m_Id; }
    const std::vector<CCapturePress>& Presses() const { return m_Presses; }
    // The payload types of the stream that carried sound this build does not decode.
    const std::bitset<128>& Undecoded() const { return m_Undecoded; }
    // The samples given to the validator so far, sound and filled gaps alike.
    std::uint64_t SamplesDecoded() const { return m_SamplesDecoded; }

    // Quiet time after which an event without its end packets is ended.
    static constexpr std::int64_t kEventQuietNs = 1'500'000'000;
    // Steady steps after which a stream no SDP names is taken for RTP, and unsteady ones
    // after which it is given up.
    static constexpr int kConfirmSteps = 3;
    static constexpr int kRejectSteps = 4;
    // The most the time base moves earlier by a packet that came sooner than the first.
    static constexpr std::int64_t kMaxAnchorMoveNs = 1'000'000'000;
    // The longest gap filled with silence (3 s); a longer jump of the timestamp, forward or
    // back, starts a new segment.
    static constexpr std::uint32_t kMaxGapTicks = 8000 * 3;

private:
    enum class State { Probing, Confirmed, Rejected };
    struct Audio;
    RtpCodec CodecOf(const CRtpPacket& packet) const;
    void Probe(const CRtpPacket& packet);
    void Hold(const CRtpPacket& packet, std::int64_t now);
    void OpenWindow();
    void Play(const CReorderWindow::Held& held);
    void PlayAudio(RtpCodec codec, const CRtpPacket& packet);
    void StartSegment(std::uint32_t timestamp);
    void Feed(RtpCodec codec, const std::uint8_t* payload, std::size_t from, std::size_t to);
    void FeedSilence(std::uint64_t count);
    void OnEvent(const CEventTracker::Event& event);
    void OnKeyPress(const CKeyPress& press) override;
    double Seconds(std::uint32_t timestamp) const;
    CCapturePress MakePress(char key, bool event, double start, double end) const;

    CStreamId m_Id;
    std::unique_ptr<CPayloadMap> m_Map; // what an SDP gave for the stream, or null
    const CSessionTable& m_Sessions;
    std::int64_t m_CaptureStartNs;
    State m_State = State::Probing;
    int m_Steady = 0;
    int m_Unsteady = 0;
    CRtpPacket m_Previous; // the last packet that arrived (payload not kept)
    bool m_AnyArrived = false;
    std::int64_t m_LastHeard = 0;
    // The time base: a capture time and the RTP timestamp that sounded then.
    std::int64_t m_AnchorNs = 0;
    std::uint32_t m_AnchorTs = 0;

    std::vector<CReorderWindow::Held> m_Probed; // the packets had while probing, as they came
    std::unique_ptr<CReorderWindow> m_Window;   // made when the stream is taken for RTP
    CEventTracker m_Events;
    std::unique_ptr<Audio> m_Audio; // the validator and G.722's state, made with the first audio packet
    RtpCodec m_AudioCodec = RtpCodec::Unknown;
    std::uint32_t m_Rate = 8000;        // samples per second of the decoded audio
    std::uint32_t m_SamplesPerTick = 1; // samples per RTP timestamp unit
    std::uint32_t m_AudioBaseTs = 0;    // the timestamp of the validator's frame 0
    std::uint32_t m_NextAudioTs = 0;    // the timestamp the next audio packet should have
    std::uint64_t m_SamplesDecoded = 0;
    std::vector<CCapturePress> m_Presses;
    std::bitset<128> m_Undecoded;
};
