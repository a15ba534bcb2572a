#pragma once
// Redaction of a live stream of samples: exactly as many samples out as in, each frame held back
// by a fixed look-ahead and then written with the keys masked. A key is masked from the moment
// the validator first sees its tone in a few windows, reaching back by the guard; a tone that the
// validator then refuses was masked all the same (better a few milliseconds of speech too many
// than a key left), and a press reported later is masked to its end plus the guard.
//
// Threads: one thread at a time; no lock. Take allocates while its buffers grow and while a key
// is being masked, never per frame.
#include "redact/LevelTrack.h"
#include "redact/PressFinder.h"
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
    void Learn();
    void Mask(std::uint64_t start, std::uint64_t end, int channel, const CKeyPress* press);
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
    CPressFinder m_Finder;
    CLevelTrack m_Levels;
    CSpanMasker m_Masker;
    std::vector<std::uint8_t> m_Held;    // bytes from frame m_OutFrame on, a cut frame at the end
    std::vector<std::int16_t> m_Decoded;
    std::vector<std::size_t> m_Seen;     // presses of each channel already masked
    std::vector<Interval> m_Intervals;
    std::vector<MaskSpan> m_Masks;
    std::uint64_t m_InFrame = 0;         // frames taken
    std::uint64_t m_OutFrame = 0;        // frames written
};
