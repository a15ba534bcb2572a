#pragma once
// The key validator: a second, stricter judge beside the detector's own decision. It takes the
// same mono samples as the filter banks (one per frame, full scale 1.0) and reports presses
// with their start, end and tone levels once each is certain.
//
// Threads: everything on the one thread that feeds the samples (the capture thread, or the
// thread decoding a file). Per sample and per block: no allocation, no lock, no logging.
//
// How it judges: the samples are cut into sub-blocks of 5 ms; each sub-block gets the complex
// spectrum at the eight tones (Goertzel) and its energy. Three consecutive sub-blocks are
// joined coherently into a 15 ms window every 5 ms, so the windows overlap at no extra cost
// per sample. A window holds a key when its strongest row and column tone together carry most
// of the window's energy (DC removed), the two are within a twist range of each other, and no
// other tone of their group comes close. Consecutive windows of one key make a press; a few
// windows without it are bridged, more end the press. A press is reported when its tones'
// frequencies, measured from the phase turn between windows, are on tune and steady, and its
// duration (edges placed to the sample by how much of the edge window the tone fills) is long
// enough, and its tones rose out of what sounded before it, as a key switched on does and a
// note or a room's late reflections do not. Calls reach it through codecs, line echo and
// rooms: a pair that carries nearly all of the sound may wander more in twist, a key may carry
// its delayed copies after an abrupt end, the same key again soon after, much weaker and just
// as long, is such a copy and is not reported, and a key that fades into its own reverberation
// and rises again out of it is pressed again. A low-rate codec may tilt a clean pair further,
// swing its twist in its first frame, or sound one of its tones a frame alone; a key under a
// voice carries less of the sound but sounds far more steadily than the voice.
// Every test is a ratio within the signal: nothing depends on the absolute level, except a
// floor at -100 dBFS that keeps digital silence from being judged at all.
#include "detector/KeyPress.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

// Receives the validator's presses, on the feeding thread, in time order.
class IKeyPressSink {
public:
    virtual void OnKeyPress(const CKeyPress& press) = 0;

protected:
    ~IKeyPressSink() = default;
};

class CKeyValidator {
public:
    explicit CKeyValidator(IKeyPressSink* sink);

    // Before a stream (allocation allowed here only): the rate in Hz (SampleRates.h).
    // Forgets any press in progress; frames count from 0 again.
    void Restart(std::uint32_t rate);
    // The samples of consecutive frames, already mixed by the channel mode.
    void TakeSamples(const double* samples, std::size_t count);
    // 16-bit interleaved stereo frames mixed by the channel mode exactly as the detector
    // mixes them (0 left + right, 1 left, 2 right, 3 left - right), divided by 32767.
    void TakeFrames(const void* frames, std::size_t count, std::int32_t channel);
    // End of the stream: a press still sounding is reported with the end of the stream as its end.
    void Finish();

    // Frames taken since Restart.
    std::uint64_t GetFrameCount() const;
    // At most how many frames after a tone's end its press is reported, at the current rate.
    std::uint64_t GetLatencyFrames() const;
    // A press still in progress, not yet judged (it may yet be refused): the number of windows
    // that held its key so far, 0 when none is in progress; first is the first frame of its
    // first window, end the frame after its last window holding the key. A stream masker
    // learns of a key this way while its tone still sounds. The feeding thread.
    int PendingPress(std::uint64_t& first, std::uint64_t& end) const;
    // The key of that press in progress, 0 when none. The feeding thread.
    char PendingKey() const { return m_Press.key; }

    // The fixed rules in one line of plain text, for a program's help. Any thread.
    static const char* Rules();

    // Fixed: the shortest press reported, the sub-block and the window they make.
    static constexpr double kMinPressMs = 35.0;
    static constexpr int kSubBlockMs = 5;
    static constexpr int kWindowSubBlocks = 3;
    // Sub-blocks buffered before they are filtered side by side (whole ones are filtered at
    // once on every call, so the buffer only bounds the work per pass, not the latency).
    static constexpr int kBufferedSubBlocks = 8;

private:
    using Complex = std::complex<double>;
    struct SubBlock {
        // spectrum at each tone, phase from the sub-block's first sample (real and imaginary
        // parts apart, so that the eight tones go through the vector units together)
        double re[8] = {};
        double im[8] = {};
        double energy = 0; // sum of squares
        double sum = 0;    // sum of samples
    };
    struct Window {
        bool valid = false;
        double re[8] = {};  // spectrum at each tone, phase from the window's first sample
        double im[8] = {};
        double power[8] = {}; // mean power of each tone (a sine of amplitude A gives A^2 / 2)
        double meanSquare = 0;
        char key = 0;       // the key it holds, 0 for none
        int row = 0;
        int col = 0;
    };
    // What a press keeps of each window that held its key.
    struct Hit {
        double rowPower = 0;
        double colPower = 0;
        double share = 0;    // of the window's energy in the two tones
        Complex turn[2];     // phase turn from the window before, row and column; 0 if that one missed
    };
    static constexpr int kMaxHits = 200; // the first second of a press is judged, the rest only extends it
    struct Press {
        char key = 0;
        int row = 0;
        int col = 0;
        std::uint64_t firstWindow = 0; // index of the first and last window holding the key
        std::uint64_t lastWindow = 0;
        double firstAmplitude = 0;
        double lastAmplitude = 0;
        double fullAmplitude = 0;      // the largest window amplitude of the press
        double rowPower = 0;           // tone powers of that window
        double colPower = 0;
        int hits = 0;
        int misses = 0;                // windows since the last that held the key
        bool reattack = false;         // started where its key rose again out of its own tail
        bool piece = false;            // a later piece of a refused press of its key
        bool fromTail = false;         // its tones a tenth of the sound all through the 35 ms before
        double before = 0;             // its tones' least power over the 35 ms before its first window
        // The power of the press's two tones in its latest windows, held or not, window i in
        // slot i % kRecent, and at each how many windows in a row had faded into a tail of the key.
        static constexpr int kRecent = 8;
        double recentPower[kRecent] = {};
        int recentFaded[kRecent] = {};
        int fadedRun = 0;
        // The power of its two tones and their share of the sound in the windows just before
        // its first, the nearest first.
        static constexpr int kLone = 5;
        double leadPower[kLone] = {};
        double leadShare[kLone] = {};
    };

    void ProcessBuffered();
    void FilterSubBlocks(const float* x, int blocks);
    void FinishSubBlock();
    void JudgeWindow(Window& window) const;
    void AdvancePress(const Window& window, const Window& previous);
    void StartPress(const Window& window);
    bool Reattacks(const Window& window);
    void ClosePress(bool soundingAtEnd);
    bool Steady(const Press& press, bool& clean) const;
    bool ExtendByLoneTone(const Press& press, double& start, double& end) const;
    double FullPower(int kept) const;
    int HeldWindows(int kept, double fullPower) const;
    bool HoldsLevel(int kept, double fullPower, int inside) const;
    bool EchoOfReported(const Press& press, double start, double end) const;
    static bool RoseAbruptly(const Press& press, double share);
    static double Amplitude(const Window& window, int row, int col);

    IKeyPressSink* m_Sink;
    std::uint32_t m_Rate = 8000;
    int m_SubLen = 40;                 // samples per sub-block
    double m_Cos2[8] = {};             // 2 cos w
    double m_EndRe[8] = {};            // e^{-jw(N-1)}
    double m_EndIm[8] = {};
    double m_TurnRe[8] = {};           // e^{-jwN}: also the turn of one sub-block
    double m_TurnIm[8] = {};
    std::vector<float> m_Buffer;       // mixed samples not yet filtered
    int m_Fill = 0;
    std::uint64_t m_Frames = 0;
    std::uint64_t m_SubBlocks = 0;     // sub-blocks finished
    SubBlock m_Recent[kWindowSubBlocks]; // a ring: sub-block i in slot i % kWindowSubBlocks
    // The newest windows, window i in slot i % kRecentWindows: 35 ms of them.
    static constexpr int kRecentWindows = 8;
    Window m_Windows[kRecentWindows];
    Press m_Press;
    // The last press reported: its key, its start and end (frames) and the power of its
    // strongest window.
    struct Reported {
        char key = 0;
        double startFrame = 0;
        double endFrame = 0;
        double power = 0;
    } m_Reported;
    // The last press refused, while the same key may yet go on: a key broken in two by a voice
    // over it is one key, and its second piece rises from where the first rose.
    struct Refused {
        char key = 0;
        std::uint64_t lastWindow = 0;
        double before = 0;
    } m_Refused;
    Hit m_Kept[kMaxHits];                // the first kMaxHits hits of the press in progress
};
