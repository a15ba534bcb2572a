#pragma once
// Redaction of a live stream of samples: exactly as many samples out as in, each frame held back
// by a fixed look-ahead and then written with the keys masked. What is masked is what CKeyWatch
// marks, widened by the guard, the same as in a file: a key from the moment the validator first
// sees its tone in a few windows, reaching back by the guard; a tone that the validator then
// refuses masked all the same (better a few milliseconds of speech too many than a key left);
// the detector's plain rule's keys; and a press reported later to its end plus the guard.
// onSpan gets the spans of validated presses, as in a file's report, and the further masked
// spans that hold none, marked RedactSpan::suspect.
//
// Threads: one thread at a time; no lock. Take allocates while its buffers grow and while a key
// is being masked, never per frame.
#include "redact/LevelTrack.h"
#include "redact/KeyWatch.h"
#include "redact/RedactTypes.h"
#include "redact/SpanMasker.h"
#include "soundfile/RawSource.h"

#include <cstdint>
#include <functional>
#include <vector>

class CStreamRedactor {
public:
    // onSpan gets each masked span once every frame of it has been written.
    CStreamRedactor(RawFormat format, int channels, std::uint32_t rate, const RedactSettings& settings,
                    std::function<void(const RedactSpan&)> onSpan);

    // The frames each frame is held back: the guard plus 50 ms, at most 100 ms.
    std::uint64_t LookAheadFrames() const { return m_LookAhead; }
    static double LookAheadMs(double guardMs);

    // Takes the next bytes of the stream (a frame may be cut anywhere) and appends to out the
    // bytes now due.
    void Take(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out);
    // The end of the stream: every byte still held (a cut last frame as it came) to out.
    void Finish(std::vector<std::uint8_t>& out);

private:
    struct Interval {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        int channel = 0;
        std::string keys;
        std::vector<double> noise; // per channel, set at its first masked frame
        CKeyPress lastPress;       // the last press named in keys
    };
    void Feed(const std::uint8_t* bytes, std::size_t frames);
    void Mask(const KeyMark& mark);
    static void Add(std::vector<Interval>& list, Interval added);
    static void Join(Interval& into, Interval& from);
    void Release(std::uint64_t upTo, std::vector<std::uint8_t>& out);
    void ReportBefore(std::uint64_t frame);

    RawFormat m_Format;
    int m_Channels;
    std::uint32_t m_Rate;
    RedactSettings m_Settings;
    std::function<void(const RedactSpan&)> m_OnSpan;
    std::size_t m_FrameBytes;
    std::uint64_t m_LookAhead;
    std::uint64_t m_SliceFrames;
    CKeyWatch m_Watch;
    CKeyWatch::Sink m_OnMark;
    CLevelTrack m_Levels;
    CSpanMasker m_Masker;
    std::vector<std::uint8_t> m_Held;    // bytes from frame m_OutFrame on, a cut frame at the end
    std::vector<std::int16_t> m_Decoded;
    std::vector<Interval> m_Intervals;   // masked, every rule's marks joined
    std::vector<Interval> m_Reports;     // the validated presses' spans, as reported
    std::vector<RedactSpan> m_Due;
    std::vector<MaskSpan> m_Masks;
    std::uint64_t m_InFrame = 0;         // frames taken
    std::uint64_t m_OutFrame = 0;        // frames written
};
