/*
 * Runs a detector for each channel and turns its decisions into presses with a reach. The detector
 * posts to its Lane as to a window; PostMessage passes the message straight on to
 * CDetectorPresses, which calls back OnPressBegin and OnPressEnd on the same Lane. There is no
 * queue here: each message is handled before PostMessage returns.
 */
#include "redact/PlainKeyFinder.h"

#include "detector/DetectorPresses.h"
#include "detector/DtmfMessages.h"
#include "detector/InGoerzel.h"
#include "redact/PressFinder.h"

#include <optional>

// One channel through the detector, read as the left of a stereo frame (channel mode 1).
class CPlainKeyFinder::Lane final : public CWnd, private IDetectorPressSink {
public:
    explicit Lane(std::uint32_t rate) {
        m_Detector.SetWaveFormat(rate, 2, 16);
        m_Detector.PrepareEngine();
        m_Detector.SetChannel(1);
        // Made last because it takes the block length of the prepared engine. PostMessage relies
        // on it, so no sound may be fed before this.
        m_Presses.emplace(static_cast<IDetectorPressSink*>(this), m_Detector.GetBlockLen(), 0.0);
    }
    ~Lane() override = default;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    void Take(const std::int16_t* stereo, std::size_t count) {
        // The length is in bytes: two channels of two bytes each per frame.
        m_Detector.OnData(stereo, static_cast<std::int32_t>(count * 4));
    }
    void Finish() { m_Presses->Finish(m_Detector.GetFrameCount()); }
    std::uint64_t Frames() const { return m_Detector.GetFrameCount(); }

    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        m_Presses->OnMessage(message, wParam, lParam, m_Detector.GetFrameCount());
        // The record is freed here, and only after OnMessage is done with it.
        FreeDtmfMessageRecord(message, lParam);
        return true;
    }

    std::vector<Reach> ended;
    bool sounding = false;
    Reach now;

private:
    void OnPressBegin(const CKeyPress& press) override {
        const auto block = static_cast<std::uint64_t>(m_Detector.GetBlockLen());
        // With blocks of 205 frames, a press starting at 1025 reaches back to 820; one starting at
        // 100 is held at 0, where the unsigned difference would wrap.
        now = Reach{press.startFrame > block ? press.startFrame - block : 0, press.startFrame, press.key};
        sounding = true;
    }
    void OnPressEnd(const CKeyPress& press) override {
        // The start set back in OnPressBegin is kept; only the end is new.
        now.end = press.endFrame;
        ended.push_back(now);
        sounding = false;
    }

    CInGoerzel m_Detector{this};
    std::optional<CDetectorPresses> m_Presses;
};

CPlainKeyFinder::CPlainKeyFinder(int channels, std::uint32_t rate) {
    for (int c = 0; c < channels; ++c) {
        // Held by pointer because each detector is given its Lane's address, which must not change
        // as the vector grows.
        m_Lanes.push_back(std::make_unique<Lane>(rate));
    }
}

CPlainKeyFinder::~CPlainKeyFinder() = default;

void CPlainKeyFinder::Take(const std::int16_t* frames, std::size_t count) {
    for (std::size_t c = 0; c < m_Lanes.size(); ++c) {
        // m_Stereo is overwritten for the next channel, so each Lane gets its samples processed in
        // turn.
        m_Lanes[c]->Take(ChannelAsStereo(frames, count, m_Lanes.size(), c, m_Stereo), count);
    }
}

void CPlainKeyFinder::Finish() {
    for (auto& lane : m_Lanes) {
        lane->Finish();
    }
}

const std::vector<CPlainKeyFinder::Reach>& CPlainKeyFinder::Presses(int c) const {
    return m_Lanes[static_cast<std::size_t>(c)]->ended;
}

bool CPlainKeyFinder::Sounding(int c, Reach& reach) const {
    const Lane& lane = *m_Lanes[static_cast<std::size_t>(c)];
    if (!lane.sounding) {
        return false;
    }
    // While the key sounds, now.end is still the press's start, so the detector's frame count is
    // given instead.
    reach = Reach{lane.now.start, lane.Frames(), lane.now.key};
    return true;
}
