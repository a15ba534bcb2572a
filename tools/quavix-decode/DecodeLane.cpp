#include "DecodeLane.h"

#include "detector/ChannelPressMerge.h"

#include <algorithm>
#include <array>

namespace {

// Frames per OnData call: large enough that the call costs nothing, small enough for the cache.
constexpr std::size_t kFramesPerCall = 16384;

// The key validator alone: the detector's banks are not run at all.
class CValidatorLane : public IDecodeLane, private IKeyPressSink {
public:
    // A mono stream goes to the validator as its left channel, whatever the channel mode: the
    // same sound, at its own level.
    CValidatorLane(const DecodeOptions& o, OutputStyle style, std::uint32_t rate, bool mono)
        : m_Output(std::move(style), rate, mono ? 0.0 : LevelOffsetDb(o.channel)), m_Validator(this),
          m_Channel(mono ? 1 : o.channel) {
        m_Validator.Restart(rate);
    }
    void Take(const std::int16_t* stereo, std::size_t frames) override {
        m_Validator.TakeFrames(stereo, frames, m_Channel);
    }
    void Finish(std::uint64_t) override { m_Validator.Finish(); }
    CDecodeOutput& Output() override { return m_Output; }

private:
    void OnKeyPress(const CKeyPress& press) override { m_Output.OnPress(press, m_Validator.GetFrameCount()); }

    CDecodeOutput m_Output;
    CKeyValidator m_Validator;
    std::int32_t m_Channel;
};

// The owner window of a detector fed on this thread: each post is handled at once, inside
// OnData, so the output follows the posting order and the frame count is the one at the post.
class CDirectWnd : public CWnd {
public:
    // The feeding thread only.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (m_Output == nullptr) {
            return false; // not yet decoding: the payload stays with the poster
        }
        m_Output->OnMessage(message, wParam, lParam, m_Detector != nullptr ? m_Detector->GetFrameCount() : 0);
        return true;
    }
    CDecodeOutput* m_Output = nullptr;
    const CInGoerzel* m_Detector = nullptr;
};

// Mono input reaches the detector as both channels alike: left - right would cancel the one
// channel, so that mode decodes it as left does.
DecodeOptions MonoRule(DecodeOptions o, bool mono) {
    if (mono && o.channel == 3) {
        o.channel = 1;
    }
    return o;
}

class CDetectorLane : public IDecodeLane {
public:
    CDetectorLane(const DecodeOptions& o, OutputStyle style, std::uint32_t rate, bool mono)
        : m_Options(MonoRule(o, mono)), m_Detector(&m_Wnd, m_Options) {
        m_Detector.PrepareStream(rate);
        m_Output = std::make_unique<CDecodeOutput>(std::move(style), rate, LevelOffsetDb(m_Options.channel),
                                                   m_Detector.GetBlockLen());
        m_Wnd.m_Output = m_Output.get();
        m_Wnd.m_Detector = &m_Detector;
        TraceTarget() = m_Output.get();
    }
    ~CDetectorLane() override { TraceTarget() = nullptr; }
    void Take(const std::int16_t* stereo, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kFramesPerCall);
            m_Detector.OnData(stereo, static_cast<std::int32_t>(n * 4));
            stereo += 2 * n;
            frames -= n;
        }
    }
    void Finish(std::uint64_t frames) override { m_Output->Finish(frames); }
    CDecodeOutput& Output() override { return *m_Output; }

private:
    const DecodeOptions m_Options; // the detector keeps a reference
    CDirectWnd m_Wnd;
    CDecodeDetector m_Detector;
    std::unique_ptr<CDecodeOutput> m_Output;
};

// Each channel of stereo frames through its own validator, the presses merged as they settle.
class CChannelMergeLane : public IDecodeLane {
public:
    CChannelMergeLane(OutputStyle style, std::uint32_t rate)
        : m_Output(std::move(style), rate), m_Merge(2, rate) {
        for (Channel& c : m_Channels) {
            c.validator.Restart(rate);
        }
        m_Channels[1].index = 1;
        for (Channel& c : m_Channels) {
            c.merge = &m_Merge;
        }
    }
    void Take(const std::int16_t* stereo, std::size_t frames) override {
        std::vector<std::uint64_t> pending;
        for (Channel& c : m_Channels) {
            c.validator.TakeFrames(stereo, frames, c.index + 1); // mode 1 left, 2 right: each at its level
            std::uint64_t first = 0;
            std::uint64_t end = 0;
            pending.push_back(c.validator.PendingPress(first, end) > 0 ? first : CChannelPressMerge::kNone);
        }
        m_Frames += frames;
        Print(m_Merge.Take(m_Frames, pending));
    }
    void Finish(std::uint64_t) override {
        for (Channel& c : m_Channels) {
            c.validator.Finish();
        }
        Print(m_Merge.Finish());
    }
    CDecodeOutput& Output() override { return m_Output; }

private:
    struct Channel final : IKeyPressSink {
        void OnKeyPress(const CKeyPress& press) override { merge->Add(index, press); }
        CKeyValidator validator{this};
        CChannelPressMerge* merge = nullptr;
        int index = 0;
    };
    void Print(const std::vector<CChannelPress>& presses) {
        for (const CChannelPress& p : presses) {
            m_Output.OnPress(p.press, m_Frames, p.channel);
        }
    }

    CDecodeOutput m_Output;
    CChannelPressMerge m_Merge;
    std::array<Channel, 2> m_Channels;
    std::uint64_t m_Frames = 0;
};

} // namespace

std::unique_ptr<IDecodeLane> MakeChannelMergeLane(OutputStyle style, std::uint32_t rate) {
    return std::make_unique<CChannelMergeLane>(std::move(style), rate);
}

bool MergesChannels(const DecodeOptions& options, int channels) {
    return channels == 2 && !options.eachChannel && !options.channelGiven && !options.UsesDetector();
}

std::unique_ptr<IDecodeLane> MakeDecodeLane(const DecodeOptions& options, OutputStyle style, std::uint32_t rate,
                                            bool mono) {
    if (options.UsesDetector()) {
        return std::make_unique<CDetectorLane>(options, std::move(style), rate, mono);
    }
    return std::make_unique<CValidatorLane>(options, std::move(style), rate, mono);
}

CDecodeOutput*& TraceTarget() {
    thread_local CDecodeOutput* target = nullptr;
    return target;
}
