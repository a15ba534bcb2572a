#include "detector/PressDecoder.h"

#include "detector/ChannelPressMerge.h"
#include "detector/DtmfMessages.h"
#include "detector/LevelOffset.h"
#include "detector/SampleRates.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Frames handed on at a time: a stack of work that stays in the cache.
constexpr std::size_t kFramesPerStep = 16384;
// Windows of a key in progress before its beginning is told: about 25 ms of tone, which speech
// rarely holds (the stream masker starts masking there too).
constexpr int kBeginWindows = 3;

bool Overlap(const CKeyPress& a, const CKeyPress& b) {
    return a.key == b.key && a.startFrame < b.endFrame && b.startFrame < a.endFrame;
}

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
    if (m_Rule == PressRule::Validated && m_Watching) {
        // A look at the press in progress after every sub-block.
        while (count > 0) {
            const std::size_t n = std::min(count, m_WatchStep);
            m_Frames += n;
            m_Validator.TakeFrames(stereo, n, m_ChannelMode);
            LookAtPending();
            stereo += 2 * n;
            count -= n;
        }
        return;
    }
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
        if (m_Watching) {
            LookAtPending();
        }
    } else {
        m_DetectorPresses->Finish(m_Frames);
    }
}

std::uint64_t CPressDecoder::PendingFirst() const {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    if (m_Rule != PressRule::Validated || m_Validator.PendingPress(first, end) == 0) {
        return CChannelPressMerge::kNone;
    }
    return first;
}

std::vector<CKeyPress> CPressDecoder::TakePresses() {
    std::vector<CKeyPress> taken;
    for (const PressEvent& e : TakeEvents()) {
        if (e.kind == PressEvent::End) {
            taken.push_back(e.press);
        }
    }
    return taken;
}

void CPressDecoder::WatchBeginnings() {
    m_Watching = true;
    m_WatchStep = std::max<std::size_t>(1, m_Rate * CKeyValidator::kSubBlockMs / 1000);
}

std::vector<PressEvent> CPressDecoder::TakeEvents() {
    std::vector<PressEvent> taken;
    taken.swap(m_Events);
    return taken;
}

void CPressDecoder::Push(PressEvent::Kind kind, const CKeyPress& press) {
    m_Events.push_back(PressEvent{kind, press});
}

// The validator's press in progress: its beginning told once it has held a few windows, and
// refused when it ends without a press over it.
void CPressDecoder::LookAtPending() {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    const int windows = m_Validator.PendingPress(first, end);
    const char key = m_Validator.PendingKey();
    if (m_Announced.key != 0 && (windows == 0 || first != m_Announced.startFrame || key != m_Announced.key)) {
        if (!m_AnnouncedPressed) {
            Push(PressEvent::Refused, m_Announced);
        }
        m_Announced = CKeyPress{};
    }
    if (m_Announced.key != 0) {
        m_Announced.endFrame = end;
    } else if (windows >= kBeginWindows) {
        m_Announced = CKeyPress{key, first, end};
        m_AnnouncedPressed = false;
        Push(PressEvent::Begin, m_Announced);
    }
}

void CPressDecoder::OnKeyPress(const CKeyPress& press) {
    CKeyPress inChannel = press;
    inChannel.rowDbfs += m_LevelOffsetDb;
    inChannel.colDbfs += m_LevelOffsetDb;
    if (m_Watching) {
        if (m_Announced.key != 0 && Overlap(m_Announced, press)) {
            m_AnnouncedPressed = true;
        } else {
            // a press never seen in progress begins where it starts
            Push(PressEvent::Begin, CKeyPress{press.key, press.startFrame, press.startFrame});
        }
    }
    Push(PressEvent::End, inChannel);
}

void CPressDecoder::OnPressBegin(const CKeyPress& press) {
    if (m_Watching) {
        Push(PressEvent::Begin, press);
    }
}

void CPressDecoder::OnPressEnd(const CKeyPress& press) {
    Push(PressEvent::End, press); // the levels carry the offset already
}
