#pragma once
// The presses of one stream of 16-bit frames in any channel count, found as quavix-decode finds
// them: a mono stream as it is, stereo mixed left + right, or one chosen channel of any count;
// by the key validator (the default) or by the detector's own decisions. Levels are those of one
// channel, whatever the mixing.
//
// On request also the moment a key begins: for the detector's rule its first block; for the
// validator once its tone has held a few windows, before it is judged, so that a beginning the
// validator then refuses is followed by a refusal instead of a press.
//
// Threads: one thread at a time per decoder (the Python layer serialises the calls, GStreamer
// feeds it from one streaming thread); no lock of its own, nothing shared between decoders, so
// decoders run side by side on their own threads.
#include "detector/DetectorPresses.h"
#include "detector/InGoerzel.h"
#include "detector/KeyValidator.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class PressRule { Validated, Detector };

// What a decoder learnt, in stream order. A press's begin and refusal carry its key and its
// start (to the window for the validator; the press itself places it to the sample).
struct PressEvent {
    enum Kind { Begin, End, Refused } kind = End;
    CKeyPress press;
};

class CPressDecoder final : private IKeyPressSink, private IDetectorPressSink {
public:
    // rate in Hz (the validator's range), channels per frame (1 or more); pick: the channel
    // (from 0) to decode alone, or -1 to mix (mono and stereo only). Throws
    // std::invalid_argument with a one-line reason for anything else.
    CPressDecoder(std::uint32_t rate, int channels, int pick, PressRule rule);
    ~CPressDecoder();
    CPressDecoder(const CPressDecoder&) = delete;
    CPressDecoder& operator=(const CPressDecoder&) = delete;

    // Interleaved frames of the constructor's channel count. std::logic_error after Finish.
    void Take(const std::int16_t* frames, std::size_t count);
    // The end of the stream: a press still sounding ends here. Once.
    void Finish();
    bool Finished() const { return m_Finished; }

    // The presses finished since the last call, in time order (levels in one channel).
    std::vector<CKeyPress> TakePresses();
    // Off by default. Before the first Take: TakeEvents then gives each press's beginning
    // before it, and a refusal for a beginning that makes no press.
    void WatchBeginnings();
    // Everything learnt since the last call (or TakePresses), in order.
    std::vector<PressEvent> TakeEvents();

    std::uint32_t Rate() const { return m_Rate; }
    int Channels() const { return m_Channels; }
    std::uint64_t Frames() const { return m_Frames; }
    // The first frame of a validated press in progress, or CChannelPressMerge::kNone (none, or
    // the detector's rule).
    std::uint64_t PendingFirst() const;

private:
    class CForwardingWnd;
    void OnKeyPress(const CKeyPress& press) override;
    void OnPressBegin(const CKeyPress& press) override;
    void OnPressEnd(const CKeyPress& press) override;
    void TakeStereo(const std::int16_t* stereo, std::size_t count);
    void LookAtPending();
    void Push(PressEvent::Kind kind, const CKeyPress& press);

    std::uint32_t m_Rate;
    int m_Channels;
    int m_Pick;
    PressRule m_Rule;
    std::int32_t m_ChannelMode; // how the stereo frames handed on are mixed
    double m_LevelOffsetDb;
    bool m_Finished = false;
    std::uint64_t m_Frames = 0;
    std::vector<std::int16_t> m_Stereo; // frames made stereo for the detector's layout
    std::vector<PressEvent> m_Events;
    bool m_Watching = false;
    std::size_t m_WatchStep = 0; // frames between looks at the validator's press in progress
    CKeyPress m_Announced;       // the validator's beginning announced, key 0 for none
    bool m_AnnouncedPressed = false;
    CKeyValidator m_Validator{this};
    std::unique_ptr<CForwardingWnd> m_Wnd;
    std::unique_ptr<CInGoerzel> m_Detector;
    std::unique_ptr<CDetectorPresses> m_DetectorPresses;
};
