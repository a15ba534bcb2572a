#include "PressDecoder.h"

#include "detector/DtmfMessages.h"
#include "detector/LevelOffset.h"
#include "detector/SampleRates.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Frames handed on at a time: a stack of work that stays in the cache.
constexpr std::size_t kFramesPerStep = 16384;

} // namespace

// The owner window of the detector: each post is handled at once, inside OnData, on the feeding
// thread, so the presses follow the posting order and the frame count is the one at the post.
class CPressDecoder::CForwardingWnd : public CWnd {
public:
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (m_Presses == nullptr || m_Detector == nullptr) {
            return false; // not yet decoding: the payload stays with the poster
        }
        m_Presses->OnMessage(message, wParam, lParam, m_Detector->GetFrameCount());
        FreeDtmfMessageRecord(message, lParam);
        return true;
    }
    CDetectorPresses* m_Presses = nullptr;
    const CInGoerzel* m_Detector = nullptr;
};

CPressDecoder::CPressDecoder(std::uint32_t rate, int channels, int pick, PressRule rule)
    : m_Rate(rate), m_Channels(channels), m_Pick(pick), m_Rule(rule) {
    if (!IsSampleRate(rate)) {
        throw std::invalid_argument("unsupported sample rate " + std::to_string(rate) + " Hz (" + SampleRateRange() +
                                    ")");
    }
    if (channels < 1) {
        throw std::invalid_argument("a stream needs at least one channel, not " + std::to_string(channels));
    }
    if (pick >= channels || pick < -1) {
        throw std::invalid_argument("channel " + std::to_string(pick + 1) +
                                    " does not exist: the input has " + std::to_string(channels) +
                                    (channels == 1 ? " channel" : " channels"));
    }
    if (pick < 0 && channels > 2) {
        throw std::invalid_argument(std::to_string(channels) +
                                    " channels: only mono or stereo is mixed; pick one with channel=");
    }
    // As quavix-decode does by default: stereo mixed left + right; one channel doubled into both
    // sides, which the validator reads as its left channel at its own level, and the detector as
    // left + right with the sum's offset.
    const bool single = channels == 1 || pick >= 0;
    m_ChannelMode = rule == PressRule::Validated && single ? 1 : 0;
    m_LevelOffsetDb = LevelOffsetDb(m_ChannelMode);
    m_Stereo.resize(2 * kFramesPerStep);
    if (rule == PressRule::Validated) {
        m_Validator.Restart(rate);
        return;
    }
    m_Wnd = std::make_unique<CForwardingWnd>();
    m_Detector = std::make_unique<CInGoerzel>(m_Wnd.get());
    m_Detector->SetWaveFormat(rate, 2, 16);
    m_Detector->PrepareEngine();
    m_Detector->SetChannel(m_ChannelMode);
    IDetectorPressSink* sink = this;
    m_DetectorPresses = std::make_unique<CDetectorPresses>(sink, m_Detector->GetBlockLen(), m_LevelOffsetDb);
    m_Wnd->m_Presses = m_DetectorPresses.get();
    m_Wnd->m_Detector = m_Detector.get();
}

CPressDecoder::~CPressDecoder() = default;

void CPressDecoder::Take(const std::int16_t* frames, std::size_t count) {
    if (m_Finished) {
        throw std::logic_error("the decoder has finished its stream");
    }
    const auto channels = static_cast<std::size_t>(m_Channels);
    while (count > 0) {
        const std::size_t n = std::min(count, kFramesPerStep);
        if (m_Channels == 2 && m_Pick < 0) {
            TakeStereo(frames, n); // already the device's layout
        } else {
            const auto c = static_cast<std::size_t>(std::max(m_Pick, 0));
            for (std::size_t i = 0; i < n; ++i) {
                m_Stereo[2 * i] = m_Stereo[2 * i + 1] = frames[i * channels + c];
            }
            TakeStereo(m_Stereo.data(), n);
        }
        frames += n * channels;
        count -= n;
    }
}

void CPressDecoder::TakeStereo(const std::int16_t* stereo, std::size_t count) {
    m_Frames += count;
    if (m_Rule == PressRule::Validated) {
        m_Validator.TakeFrames(stereo, count, m_ChannelMode);
    } else {
        m_Detector->OnData(stereo, static_cast<std::int32_t>(count * 4));
    }
}

void CPressDecoder::Finish() {
    if (m_Finished) {
        return;
    }
    m_Finished = true;
    if (m_Rule == PressRule::Validated) {
        m_Validator.Finish();
    } else {
        m_DetectorPresses->Finish(m_Frames);
    }
}

std::vector<CKeyPress> CPressDecoder::TakePresses() {
    std::vector<CKeyPress> taken;
    taken.swap(m_Presses);
    return taken;
}

void CPressDecoder::OnKeyPress(const CKeyPress& press) {
    CKeyPress inChannel = press;
    inChannel.rowDbfs += m_LevelOffsetDb;
    inChannel.colDbfs += m_LevelOffsetDb;
    m_Presses.push_back(inChannel);
}

void CPressDecoder::OnPressEnd(const CKeyPress& press) {
    m_Presses.push_back(press); // the levels carry the offset already
}
