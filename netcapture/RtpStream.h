#pragma once
// One RTP stream of a capture: its packets put in order, its audio decoded (G.711 µ-law and
// A-law, G.722) with gaps filled with silence by the RTP timestamp and fed to the key
// validator, its telephone-events turned into presses. Presses are kept until the stream ends
// (a stream's lines print together), times in seconds from the capture's first packet.
//
// A stream the capture's SDP does not name is taken for RTP only once it looks like it: a few
// packets of one SSRC with steady sequence and timestamp steps; until then it is held back.
//
// Threads: one thread (the one reading the capture).
#include "detector/KeyValidator.h"
#include "netcapture/CapturePress.h"
#include "netcapture/EventTracker.h"
#include "netcapture/G722Decoder.h"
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

    // Quiet time after which an event without its end packets is ended.
    static constexpr std::int64_t kEventQuietNs = 1'500'000'000;
    // Steady steps after which a stream no SDP names is taken for RTP, and unsteady ones
    // after which it is given up.
    static constexpr int kConfirmSteps = 3;
    static constexpr int kRejectSteps = 4;
    // The most the time base moves earlier by a packet that came sooner than the first.
    static constexpr std::int64_t kMaxAnchorMoveNs = 1'000'000'000;
    // The longest gap filled with silence; a longer jump of the timestamp fills this much and
    // moves the validator's frames on by the rest.
    static constexpr std::uint32_t kMaxGapTicks = 8000 * 60;

private:
    enum class State { Probing, Confirmed, Rejected };
    RtpCodec CodecOf(const CRtpPacket& packet) const;
    void Probe(const CRtpPacket& packet);
    void Play(const CReorderWindow::Held& held);
    void PlayAudio(RtpCodec codec, const CRtpPacket& packet);
    void Feed(RtpCodec codec, const std::uint8_t* payload, std::size_t from, std::size_t to);
    void FeedSilence(std::uint64_t count);
    void OnEvent(const CEventTracker::Event& event);
    void OnKeyPress(const CKeyPress& press) override;
    double Seconds(std::uint32_t timestamp) const;
    CCapturePress MakePress(char key, bool event, double start, double end) const;

    CStreamId m_Id;
    CPayloadMap m_Map;
    bool m_HasMap = false;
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

    CReorderWindow m_Window;
    CEventTracker m_Events;
    std::unique_ptr<CKeyValidator> m_Validator; // made with the first audio packet
    CG722Decoder m_G722;
    bool m_AudioStarted = false;
    RtpCodec m_AudioCodec = RtpCodec::Unknown;
    std::uint32_t m_Rate = 8000;        // samples per second of the decoded audio
    std::uint32_t m_SamplesPerTick = 1; // samples per RTP timestamp unit
    std::uint32_t m_AudioBaseTs = 0;    // the timestamp of the validator's frame 0
    std::uint32_t m_NextAudioTs = 0;    // the timestamp the next audio packet should have
    std::vector<std::int16_t> m_Pcm;    // G.722's decoded packet
    std::vector<CCapturePress> m_Presses;
    std::bitset<128> m_Undecoded;
};
