#include "detector/KeyValidator.h"

#include "detector/DtmfTable.h"
#include "detector/SampleRates.h"
#include "detector/ValidatorKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Mean square below which a window is not judged at all: -100 dBFS, far under the faintest
// key and under the noise of 16-bit samples, so that only digital silence falls below it.
constexpr double kSilenceFloor = 1e-10;
// Share of the window's energy that the strongest row and column tone must carry together.
constexpr double kMinToneShare = 0.45;
// Row power over column power, in dB, that a window accepts.
constexpr double kMinTwistDb = -8.0;
constexpr double kMaxTwistDb = 12.0;
// How far under its group's strongest tone every other tone of the group must stay, in dB.
constexpr double kGroupMarginDb = 8.0;
// Windows without the key that a press bridges; one more ends it.
constexpr int kBridgeWindows = 5;
// Largest relative frequency error of a reported press's tones, and the least steadiness of
// their phase turn (1: every window turns alike).
constexpr double kMaxDeviation = 0.02;
constexpr double kMinSteadiness = 0.95;
// Fill of a window (share of the press's largest amplitude) from which it counts as inside the
// tone, and the largest spread (standard deviation) of the twist over those windows, in dB.
constexpr double kCoreFill = 0.8;
constexpr double kMaxTwistSpreadDb = 2.0;
// A pair that carries nearly all of the sound (a mean share of 0.9 or more) is two tones alone:
// a codec's frames and a line's or a room's delayed copies change the two levels apart, and
// its twist may spread to 4 dB, its level to 4.5 dB (kHeldFill) from the full power. Voices and instruments that come near the share limit bring
// their own partials and stay under 0.8.
constexpr double kCleanShare = 0.9;
constexpr double kMaxCleanTwistSpreadDb = 4.0;
// Over those windows, the least mean share of the energy in the two tones (two clean tones give
// 1, a key at 6 dB SNR or 1.5 % off tune about 0.78; voices and instruments, with their
// harmonics and other notes, rarely 0.7), and the range of the mean twist in dB.
constexpr double kMinCoreShare = 0.7;
// Windows inside the tone needed to judge its steadiness at all: a 40 ms key has six or more.
// And a tone holds its level: at least half of the windows that held the key are inside it
// (a key has two thirds or more; a struck or plucked note decays out of it).
constexpr int kMinCoreWindows = 3;
// Under echo or reverberation: the share of the full power (-4.5 dB) that a key keeps while it
// sounds, and the fall (5 dB) within a window length that ends it.
constexpr double kHeldFill = 0.35;
constexpr double kEndStep = 3.16;
// A line's echo of a press apart from it: the same key again starting within 80 ms of the
// press's end, 6 dB weaker at least, and as long as the press within the few milliseconds
// that measuring its edges may be off by (a copy starts and ends one echo delay after them).
constexpr double kEchoMs = 80.0;
constexpr double kEchoFall = 4.0;
constexpr double kEchoLengthMs = 5.0;
// In a room the same key pressed twice runs together: the first press's reverberation fills the
// pause. The key fades there (its tones 10 dB or more under the press's full power, yet still
// a tenth or more of the sound, where a pause on a line holds only noise or silence) for at
// least a window length, then rises by 10 dB or more within a window length, back to within
// 12 dB of the press's full power (a room's late reflections swell too, but stay further
// under the key): a new press.
constexpr double kFadedFill = 0.1;
constexpr double kMinTailShare = 0.1;
constexpr double kReattackRise = 10.0;
constexpr double kReattackBelowDb = 12.0;
// A key is switched on: its tones rise out of what sounded in the 35 ms before it, by 10 dB
// for a pair carrying nearly all the sound (even out of a room's tail of the same key), by
// 17 dB beside other sound. A room's late reflections swelling again, a note whose tones come
// and go among the checks, and a chord whose partials already sounded near the tones rise less.
constexpr double kCleanOnsetRise = 10.0;
constexpr double kOnsetRise = 17.0;
// A press of the key of a refused press that ended at most this many windows (60 ms) before it
// is the second piece of that key, broken by a voice over it: it rose where that one did.
constexpr std::uint64_t kPieceGapWindows = 12;
constexpr double kMinPressTwistDb = -6.0;
constexpr double kMaxPressTwistDb = 9.0;
// The shortest pair that one tone sounding alone next to it may lengthen into a press, and the
// share of its power (-7 dB: one of its tones at its own level) that such a lone tone carries.
constexpr double kMinPairMs = 20.0;
constexpr double kLoneFill = 0.2;
// A low-rate speech codec (AMR-NB at 7.4 kb/s) tilts a key towards its column tone by up to
// 5 dB: a pair that carries nearly all of the sound may lean to -10 dB in a window and -9 dB
// over the press. Speech and music never come near that share.
constexpr double kMinCleanTwistDb = -10.0;
constexpr double kMinCleanPressTwistDb = -9.0;
// A codec's first frame of a key (20 ms: four windows) may set its two tones apart in level
// before they settle; a clean pair's twist spread is judged after it.
constexpr int kOnsetWindows = 4;
// A key under a voice carries as little as 55 % of the sound, where speech and music reach
// 82 %; it is told by sounding far more steadily than they do: at least 30 ms inside the tone,
// both tones within 0.5 % of tune with a phase turn steady to 0.99, twist within 1 dB.
constexpr double kMinSteadyUnderShare = 0.55;
constexpr int kMinSteadyUnderWindows = 6;
constexpr double kMaxSteadyUnderDeviation = 0.005;
constexpr double kMinSteadyUnderSteadiness = 0.99;
constexpr double kMaxSteadyUnderTwistSpreadDb = 1.0;

// 10^(db / 10) at compile time, for the few fixed decibel limits.
constexpr double Ratio(double db) {
    double r = 1.0;
    const double step = db < 0 ? 0.1 : 10.0;
    double left = db < 0 ? -db : db;
    for (; left >= 10.0; left -= 10.0) {
        r *= step;
    }
    // the remaining fraction of ten decibels by its series: 10^(x/10) = e^(x ln10 / 10)
    const double y = (db < 0 ? -left : left) * 0.23025850929940457;
    double term = 1.0;
    double e = 1.0;
    for (int i = 1; i < 30; ++i) {
        term *= y / i;
        e += term;
    }
    return r * e;
}

// The standard deviation of count values from their sum and their sum of squares.
double Spread(double sum, double squares, int count) {
    if (count <= 0) {
        return 0;
    }
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// Complex products written out: the library's also guard against infinities on every call.
inline std::complex<double> Mul(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

} // namespace

const char* CKeyValidator::Rules() {
    return "a validated press: a row and a column tone, each within 2 % of the key's, together at "
           "least 70 % of the sound's energy (55 % when within 0.5 % of tune and very steady), row "
           "minus column level -6 to +9 dB (from -9 dB when they are nearly all of the sound), "
           "rising out of what sounded before them, steady in pitch and level (echo and "
           "reverberation after an abrupt end allowed), at least 35 ms long; breaks up to 20 ms are "
           "bridged, pauses from 30 ms split, and so does a key rising again out of its own "
           "reverberation; the same key again within 80 ms, as long and 6 dB weaker, is its line "
           "echo; reported 30 to 50 ms after the tone ends";
}

CKeyValidator::CKeyValidator(IKeyPressSink* sink) : m_Sink(sink) {
    Restart(8000);
}

void CKeyValidator::Restart(std::uint32_t rate) {
    m_Rate = std::clamp<std::uint32_t>(rate, kMinSampleRate, kMaxSampleRate);
    m_SubLen = std::max(1, static_cast<int>(std::lround(m_Rate * (kSubBlockMs / 1000.0))));
    for (int k = 0; k < 8; ++k) {
        const double w = kTwoPi * kDtmfTones[k] / m_Rate;
        m_Cos2[k] = 2.0 * std::cos(w);
        m_EndRe[k] = std::cos(w * (m_SubLen - 1));
        m_EndIm[k] = -std::sin(w * (m_SubLen - 1));
        m_TurnRe[k] = std::cos(w * m_SubLen);
        m_TurnIm[k] = -std::sin(w * m_SubLen);
    }
    m_Buffer.assign(static_cast<std::size_t>(kBufferedSubBlocks) * static_cast<std::size_t>(m_SubLen), 0.0f);
    m_Fill = 0;
    m_Frames = 0;
    m_SubBlocks = 0;
    for (SubBlock& block : m_Recent) {
        block = SubBlock{};
    }
    for (Window& window : m_Windows) {
        window = Window{};
    }
    m_Press = Press{};
    m_Reported = Reported{};
    m_Refused = Refused{};
}

std::uint64_t CKeyValidator::GetFrameCount() const {
    return m_Frames;
}

std::uint64_t CKeyValidator::GetLatencyFrames() const {
    // The press ends when the window kBridgeWindows + 1 hops after its last holds no key: that
    // window ends a window length later, and its last sub-block may wait up to one
    // sub-block in the buffer.
    return static_cast<std::uint64_t>(m_SubLen) * (kBridgeWindows + 1 + kWindowSubBlocks + 1);
}

int CKeyValidator::PendingPress(std::uint64_t& first, std::uint64_t& end) const {
    if (m_Press.key == 0) {
        return 0;
    }
    const auto sub = static_cast<std::uint64_t>(m_SubLen);
    first = m_Press.firstWindow * sub;
    end = (m_Press.lastWindow + kWindowSubBlocks) * sub;
    return m_Press.hits;
}

void CKeyValidator::TakeSamples(const double* samples, std::size_t count) {
    const std::size_t capacity = m_Buffer.size();
    while (count > 0) {
        const std::size_t n = std::min(count, capacity - static_cast<std::size_t>(m_Fill));
        float* out = m_Buffer.data() + m_Fill;
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<float>(samples[i]);
        }
        m_Fill += static_cast<int>(n);
        m_Frames += n;
        samples += n;
        count -= n;
        ProcessBuffered();
    }
}

void CKeyValidator::TakeFrames(const void* frames, std::size_t count, std::int32_t channel) {
    const auto* bytes = static_cast<const unsigned char*>(frames);
    const std::size_t capacity = m_Buffer.size();
    while (count > 0) {
        const std::size_t n = std::min(count, capacity - static_cast<std::size_t>(m_Fill));
        MixToFloat(bytes, static_cast<int>(n), channel, m_Buffer.data() + m_Fill);
        m_Fill += static_cast<int>(n);
        m_Frames += n;
        bytes += n * 4;
        count -= n;
        ProcessBuffered();
    }
}

void CKeyValidator::Finish() {
    if (m_Press.key != 0) {
        ClosePress(m_Press.misses == 0);
    }
}

// Filters every whole sub-block in the buffer and keeps the rest at its front.
void CKeyValidator::ProcessBuffered() {
    const int blocks = m_Fill / m_SubLen;
    if (blocks == 0) {
        return;
    }
    FilterSubBlocks(m_Buffer.data(), blocks);
    const int used = blocks * m_SubLen;
    std::memmove(m_Buffer.data(), m_Buffer.data() + used, static_cast<std::size_t>(m_Fill - used) * sizeof(float));
    m_Fill -= used;
}

void CKeyValidator::FilterSubBlocks(const float* x, int blocks) {
    float c[8];
    for (int k = 0; k < 8; ++k) {
        c[k] = static_cast<float>(m_Cos2[k]);
    }
    while (blocks > 0) {
        const int group = std::min(blocks, kSubBlocksPerPass);
        CToneStates states;
        FilterToneBlocks(x, m_SubLen, group, c, states);
        for (int b = 0; b < group; ++b) {
            SubBlock& block = m_Recent[m_SubBlocks % kWindowSubBlocks];
            block.energy = states.energy[b];
            block.sum = states.sum[b];
            for (int k = 0; k < 8; ++k) {
                const double s1 = states.s1[b][k];
                const double s2 = states.s2[b][k];
                block.re[k] = m_EndRe[k] * s1 - m_TurnRe[k] * s2;
                block.im[k] = m_EndIm[k] * s1 - m_TurnIm[k] * s2;
            }
            FinishSubBlock();
        }
        x += group * m_SubLen;
        blocks -= group;
    }
}

// The newest sub-block is in its ring slot: forms the window that it ends, and judges it.
void CKeyValidator::FinishSubBlock() {
    ++m_SubBlocks;
    if (m_SubBlocks < kWindowSubBlocks) {
        return;
    }
    const SubBlock& first = m_Recent[m_SubBlocks % kWindowSubBlocks];
    const SubBlock& second = m_Recent[(m_SubBlocks + 1) % kWindowSubBlocks];
    const SubBlock& third = m_Recent[(m_SubBlocks + 2) % kWindowSubBlocks];
    Window& window = m_Windows[m_SubBlocks % kRecentWindows];
    const Window& previous = m_Windows[(m_SubBlocks + kRecentWindows - 1) % kRecentWindows];
    window.valid = true;
    double energy = 0;
    double sum = 0;
    for (const SubBlock& b : m_Recent) {
        energy += b.energy;
        sum += b.sum;
    }
    const double len = static_cast<double>(m_SubLen) * kWindowSubBlocks;
    window.meanSquare = std::max(0.0, energy - sum * sum / len) / len;
    const double powerScale = 2.0 / (len * len);
    for (int k = 0; k < 8; ++k) {
        // first + turn * (second + turn * third)
        const double tr = m_TurnRe[k];
        const double ti = m_TurnIm[k];
        const double ar = second.re[k] + (tr * third.re[k] - ti * third.im[k]);
        const double ai = second.im[k] + (tr * third.im[k] + ti * third.re[k]);
        const double re = first.re[k] + (tr * ar - ti * ai);
        const double im = first.im[k] + (tr * ai + ti * ar);
        window.re[k] = re;
        window.im[k] = im;
        window.power[k] = (re * re + im * im) * powerScale;
    }
    JudgeWindow(window);
    AdvancePress(window, previous);
}

void CKeyValidator::JudgeWindow(Window& window) const {
    window.key = 0;
    // Written so that a window spoilt by a not-a-number sample fails (every comparison with
    // one is false); the filters start afresh with the next sub-block.
    if (!(window.meanSquare >= kSilenceFloor)) {
        return;
    }
    const double* p = window.power;
    // Most windows fail the share test with all eight tones together: no search for them.
    double all = 0;
    for (int i = 0; i < 8; ++i) {
        all += p[i];
    }
    if (!(all >= kMinToneShare * window.meanSquare)) {
        return;
    }
    int r = 0;
    for (int i = 1; i < 4; ++i) {
        r = p[i] > p[r] ? i : r;
    }
    int c = 4;
    for (int i = 5; i < 8; ++i) {
        c = p[i] > p[c] ? i : c;
    }
    if (p[r] + p[c] < kMinToneShare * window.meanSquare) {
        return;
    }
    constexpr double kMinTwist = Ratio(kMinTwistDb);
    constexpr double kMaxTwist = Ratio(kMaxTwistDb);
    // a pair carrying nearly all of the window's sound may lean further: a low-rate speech
    // codec tilts a key's two tones
    constexpr double kMinCleanTwist = Ratio(kMinCleanTwistDb);
    const double minTwist = p[r] + p[c] >= kCleanShare * window.meanSquare ? kMinCleanTwist : kMinTwist;
    if (p[r] < p[c] * minTwist || p[r] > p[c] * kMaxTwist) {
        return;
    }
    constexpr double margin = Ratio(-kGroupMarginDb);
    for (int i = 0; i < 8; ++i) {
        if (i != r && i != c && p[i] > (i < 4 ? p[r] : p[c]) * margin) {
            return;
        }
    }
    window.row = r;
    window.col = c;
    window.key = DtmfKey(r, c);
}

double CKeyValidator::Amplitude(const Window& window, int row, int col) {
    return std::sqrt(window.power[row] + window.power[col]);
}

void CKeyValidator::AdvancePress(const Window& window, const Window& previous) {
    if (m_Press.key == 0) {
        if (window.key != 0) {
            StartPress(window);
        }
        return;
    }
    const bool reattack = Reattacks(window);
    if (window.key == m_Press.key && reattack) {
        ClosePress(false);
        StartPress(window);
        m_Press.reattack = true;
        return;
    }
    if (window.key == m_Press.key) {
        const std::uint64_t index = m_SubBlocks - kWindowSubBlocks;
        const double amplitude = Amplitude(window, m_Press.row, m_Press.col);
        m_Press.misses = 0;
        m_Press.lastWindow = index;
        m_Press.lastAmplitude = amplitude;
        if (amplitude > m_Press.fullAmplitude) {
            m_Press.fullAmplitude = amplitude;
            m_Press.rowPower = window.power[m_Press.row];
            m_Press.colPower = window.power[m_Press.col];
        }
        if (m_Press.hits < kMaxHits) {
            Hit& hit = m_Kept[m_Press.hits];
            hit.rowPower = window.power[m_Press.row];
            hit.colPower = window.power[m_Press.col];
            hit.share = (hit.rowPower + hit.colPower) / window.meanSquare;
            const int tones[2] = {m_Press.row, m_Press.col};
            for (int t = 0; t < 2; ++t) {
                const int k = tones[t];
                hit.turn[t] = previous.valid && previous.key == m_Press.key
                                  ? Mul(Mul(Complex(window.re[k], window.im[k]), Complex(previous.re[k], -previous.im[k])),
                                        Complex(m_TurnRe[k], m_TurnIm[k]))
                                  : Complex{};
            }
        }
        ++m_Press.hits;
        return;
    }
    if (window.key != 0) {
        ClosePress(false);
        StartPress(window);
        return;
    }
    if (++m_Press.misses > kBridgeWindows) {
        ClosePress(false);
    }
}

// Takes the window's power of the press's tones into the recent ones and tells whether the key
// rises again there out of a tail of itself: the two windows a window length before had faded
// (so had one more before them), and this one is kReattackRise above both. Most windows are
// done with at the first test.
bool CKeyValidator::Reattacks(const Window& window) {
    constexpr std::uint64_t mask = Press::kRecent - 1;
    const std::uint64_t index = m_SubBlocks - kWindowSubBlocks;
    const double p = window.power[m_Press.row] + window.power[m_Press.col];
    const double full = m_Press.rowPower + m_Press.colPower;
    const bool tail = p < full * kFadedFill && p >= kMinTailShare * window.meanSquare && window.meanSquare >= kSilenceFloor;
    m_Press.fadedRun = tail ? m_Press.fadedRun + 1 : 0;
    m_Press.recentPower[index & mask] = p;
    m_Press.recentFaded[index & mask] = m_Press.fadedRun;
    if (m_Press.recentFaded[(index - kWindowSubBlocks) & mask] < kWindowSubBlocks) {
        return false;
    }
    constexpr double rise = Ratio(kReattackRise);
    constexpr double fill = Ratio(-kReattackBelowDb);
    const double before = std::max(m_Press.recentPower[(index - kWindowSubBlocks) & mask],
                                   m_Press.recentPower[(index - kWindowSubBlocks - 1) & mask]);
    return p >= full * fill && p >= rise * before;
}

void CKeyValidator::StartPress(const Window& window) {
    m_Press = Press{};
    m_Press.key = window.key;
    m_Press.row = window.row;
    m_Press.col = window.col;
    m_Press.firstWindow = m_SubBlocks - kWindowSubBlocks;
    m_Press.lastWindow = m_Press.firstWindow;
    m_Press.firstAmplitude = Amplitude(window, window.row, window.col);
    m_Press.lastAmplitude = m_Press.firstAmplitude;
    m_Press.fullAmplitude = m_Press.firstAmplitude;
    m_Press.rowPower = window.power[window.row];
    m_Press.colPower = window.power[window.col];
    // the least power of its tones over the windows before this one, back to 35 ms
    m_Press.before = m_Press.rowPower + m_Press.colPower;
    m_Press.fromTail = true;
    for (int back = 1; back < kRecentWindows; ++back) {
        const Window& before = m_Windows[(m_SubBlocks + kRecentWindows - back) % kRecentWindows];
        const double power = before.valid ? before.power[window.row] + before.power[window.col] : 0.0;
        m_Press.before = std::min(m_Press.before, power);
        m_Press.fromTail = m_Press.fromTail && before.valid && before.meanSquare >= kSilenceFloor &&
                           power >= kMinTailShare * before.meanSquare;
    }
    if (m_Refused.key == window.key && m_Press.firstWindow - m_Refused.lastWindow <= kPieceGapWindows) {
        m_Press.before = std::min(m_Press.before, m_Refused.before);
        m_Press.piece = true;
    }
    // its tones in the windows just before, for a codec that starts one of them a frame early
    for (int back = 1; back <= Press::kLone; ++back) {
        const Window& before = m_Windows[(m_SubBlocks + kRecentWindows - back) % kRecentWindows];
        const double power = before.valid ? before.power[window.row] + before.power[window.col] : 0.0;
        m_Press.leadPower[back - 1] = power;
        m_Press.leadShare[back - 1] = before.valid && before.meanSquare > 0 ? power / before.meanSquare : 0.0;
    }
    m_Kept[0].rowPower = m_Press.rowPower;
    m_Kept[0].colPower = m_Press.colPower;
    m_Kept[0].share = (m_Press.rowPower + m_Press.colPower) / window.meanSquare;
    m_Kept[0].turn[0] = m_Kept[0].turn[1] = Complex{};
    m_Press.hits = 1;
}

void CKeyValidator::ClosePress(bool soundingAtEnd) {
    const Press& press = m_Press;
    struct Clear {
        Press& p;
        ~Clear() { p.key = 0; }
    } clear{m_Press};
    const double len = static_cast<double>(m_SubLen) * kWindowSubBlocks;
    // A window that the tone fills to a fraction f has f of the full amplitude: the edge lies
    // that far inside the first and the last window of the press.
    const double full = press.fullAmplitude > 0 ? press.fullAmplitude : 1.0;
    const double first = std::clamp(press.firstAmplitude / full, 0.0, 1.0);
    const double last = std::clamp(press.lastAmplitude / full, 0.0, 1.0);
    double start =
        static_cast<double>(press.firstWindow * static_cast<std::uint64_t>(m_SubLen)) + len * (1.0 - first);
    double end =
        soundingAtEnd
            ? static_cast<double>(m_Frames)
            : static_cast<double>(press.lastWindow * static_cast<std::uint64_t>(m_SubLen)) + len * last;
    m_Refused = Refused{press.piece ? '\0' : press.key, press.lastWindow, press.before};
    // a pair too short by itself may have one tone sounding alone before or after it
    const double pairMs = (end - start) * 1000.0 / m_Rate;
    const bool lone = pairMs < kMinPressMs && pairMs >= kMinPairMs && ExtendByLoneTone(press, start, end);
    if ((end - start) * 1000.0 < kMinPressMs * m_Rate) {
        return;
    }
    bool clean = false;
    if (!Steady(press, clean) || (lone && !clean) || EchoOfReported(press, start, end)) {
        return;
    }
    m_Refused.key = 0;
    m_Reported.key = press.key;
    m_Reported.startFrame = start;
    m_Reported.endFrame = end;
    m_Reported.power = press.rowPower + press.colPower;
    CKeyPress out;
    out.key = press.key;
    out.startFrame = static_cast<std::uint64_t>(std::llround(start));
    out.endFrame = std::max(out.startFrame, static_cast<std::uint64_t>(std::llround(end)));
    out.rowDbfs = 10.0 * std::log10(std::max(2.0 * press.rowPower, 1e-12));
    out.colDbfs = 10.0 * std::log10(std::max(2.0 * press.colPower, 1e-12));
    if (m_Sink != nullptr) {
        m_Sink->OnKeyPress(out);
    }
}

// A speech codec may code the first or the last of its frames that a key touches with one of
// the key's tones alone (GSM full rate does, out of silence): the key then sounds as a pair
// for less than its length. Moves the press's edges out over the windows next to it where its
// tones, nearly all of the sound there, still carry a fifth of its power or more (one of the
// two at its own level), up to one frame and a window's overlap. True when they moved.
bool CKeyValidator::ExtendByLoneTone(const Press& press, double& start, double& end) const {
    const double sub = m_SubLen;
    const double len = sub * kWindowSubBlocks;
    const double pair = press.rowPower + press.colPower;
    const auto lone = [pair](double power, double share) {
        return power >= pair * kLoneFill && share >= kCleanShare;
    };
    int lead = 0;
    double leadFull = 0;
    while (lead < Press::kLone && lone(press.leadPower[lead], press.leadShare[lead])) {
        leadFull = std::max(leadFull, press.leadPower[lead]);
        ++lead;
    }
    // the windows after the press's last, as far as they have been formed and are still kept
    const std::uint64_t newest = m_SubBlocks - kWindowSubBlocks;
    int tail = 0;
    double tailFull = 0;
    double tailLast = 0;
    for (std::uint64_t index = press.lastWindow + 1;
         tail < Press::kLone && index <= newest && newest - index < kRecentWindows; ++index, ++tail) {
        const Window& w = m_Windows[(index + kWindowSubBlocks) % kRecentWindows];
        const double power = w.power[press.row] + w.power[press.col];
        if (!w.valid || !lone(power, w.meanSquare > 0 ? power / w.meanSquare : 0.0)) {
            break;
        }
        tailFull = std::max(tailFull, power);
        tailLast = power;
    }
    if (lead > 0) {
        const double fill = std::sqrt(press.leadPower[lead - 1] / leadFull);
        start = std::min(start, (static_cast<double>(press.firstWindow) - lead) * sub + len * (1.0 - fill));
    }
    if (tail > 0) {
        const double fill = std::sqrt(tailLast / tailFull);
        end = std::max(end, (static_cast<double>(press.lastWindow) + tail) * sub + len * fill);
    }
    return lead + tail > 0;
}

// A line's or a room's copy of the reported press, apart from it: the same key starting within
// kEchoMs of the press's end, 6 dB weaker, and either as long as the press (a line's echo
// starts and ends one echo delay after it) or swelling out of the key's own tail (a room's late
// reflections). A second press of the key has a length and an onset of its own, at any level,
// out of a pause. A copy that follows on from the key without a pause does not rise out of it
// and fails RoseAbruptly; a key pressed again where a room's tail fills the pause started at
// its re-attack and is no echo.
bool CKeyValidator::EchoOfReported(const Press& press, double start, double end) const {
    if (press.key != m_Reported.key || press.reattack) {
        return false;
    }
    const double msPerFrame = 1000.0 / m_Rate;
    const double gapMs = (start - m_Reported.endFrame) * msPerFrame;
    const double lengthMs =
        std::abs((end - start) - (m_Reported.endFrame - m_Reported.startFrame)) * msPerFrame;
    const double power = press.rowPower + press.colPower;
    return gapMs < kEchoMs && (lengthMs <= kEchoLengthMs || press.fromTail) && power * kEchoFall < m_Reported.power;
}

// A key is switched on: its tones rise out of what sounded before it (their least over the
// 35 ms before the press). A pair carrying nearly all the sound (a mean share of kCleanShare)
// rises by kCleanOnsetRise at least; one beside other sound by kOnsetRise, as that sound
// (noise, a voice) spreads over the band and puts little of itself into the two tones.
bool CKeyValidator::RoseAbruptly(const Press& press, double share) {
    constexpr double cleanRise = Ratio(kCleanOnsetRise);
    constexpr double rise = Ratio(kOnsetRise);
    return press.rowPower + press.colPower >= press.before * (share >= kCleanShare ? cleanRise : rise);
}

// The power the press holds: not its single strongest window, which a codec's frame or an echo
// adding in phase may lift above the rest, but the strongest that an eighth of its windows reach.
double CKeyValidator::FullPower(int kept) const {
    if (kept <= 0) {
        return 0;
    }
    double power[kMaxHits];
    for (int i = 0; i < kept; ++i) {
        power[i] = m_Kept[i].rowPower + m_Kept[i].colPower;
    }
    const int rank = kept / 8;
    std::nth_element(power, power + rank, power + kept, std::greater<>());
    return power[rank];
}

// Windows within 4.5 dB of the full power.
int CKeyValidator::HeldWindows(int kept, double fullPower) const {
    int held = 0;
    for (int i = 0; i < kept; ++i) {
        held += m_Kept[i].rowPower + m_Kept[i].colPower >= fullPower * kHeldFill ? 1 : 0;
    }
    return held;
}

// A tone holds its level: at least half of the windows that held the key are inside the tone
// (inside: counted by the caller; a struck or plucked note fades out of it). On a line with
// echo or in a room, the delayed copies of a key change its level in steps while it sounds and
// carry it on after it ends; there the key still ends abruptly (its level falls by 5 dB or more
// within a window length) or is followed by a steady copy of itself, and up to its end it stays
// within 4.5 dB of its full power.
bool CKeyValidator::HoldsLevel(int kept, double fullPower, int inside) const {
    if (inside * 2 >= kept) {
        return true;
    }
    const auto power = [this](int i) { return m_Kept[i].rowPower + m_Kept[i].colPower; };
    int last = -1;
    int held = 0;
    for (int i = 0; i < kept; ++i) {
        if (power(i) >= fullPower * kHeldFill) {
            last = i;
            ++held;
        }
    }
    // the window before the last held one against the windows from two after it: a window
    // length apart, the key's edge has passed whole between them
    const double before = last >= 1 ? std::max(power(last - 1), power(last)) : 0;
    double after = 0;
    for (int i = last + 2; i < kept && i < last + 2 + kWindowSubBlocks; ++i) {
        after = std::max(after, power(i));
    }
    // or what follows is a steady copy of it, the line's echo: level within kEndStep from the
    // window after the key's end to the one before the copy's end
    double low = after;
    double high = after;
    int tail = 0;
    for (int i = last + 2; i + kWindowSubBlocks < kept; ++i, ++tail) {
        low = std::min(low, power(i));
        high = std::max(high, power(i));
    }
    const bool abrupt = before >= after * kEndStep;
    const bool copy = tail >= kWindowSubBlocks && high < low * kEndStep;
    return last >= 1 && last + 2 < kept && (abrupt || copy) && held * 2 >= last + 1;
}

// A tone pair sounds steadily: over the windows the tones fill (nearly) whole, the phase
// turns from window to window agree on one frequency, on tune, and the two tones keep their
// level ratio.
bool CKeyValidator::Steady(const Press& press, bool& clean) const {
    const int kept = std::min(press.hits, kMaxHits);
    const double fullPower = FullPower(kept);
    const double corePower = fullPower * kCoreFill * kCoreFill;
    Complex turn[2];
    double turnMagnitude[2] = {};
    double shareSum = 0;
    double twistSum = 0;
    double twistSquares = 0;
    int core = 0;
    // the same over the windows after a codec's first frame of the key
    int lateCore = 0;
    double lateSum = 0;
    double lateSquares = 0;
    for (int i = 0; i < kept; ++i) {
        const Hit& hit = m_Kept[i];
        if (hit.rowPower + hit.colPower < corePower) {
            continue;
        }
        ++core;
        shareSum += hit.share;
        const double twist = 10.0 * std::log10(hit.rowPower / hit.colPower);
        twistSum += twist;
        twistSquares += twist * twist;
        if (i >= kOnsetWindows) {
            ++lateCore;
            lateSum += twist;
            lateSquares += twist * twist;
        }
        const bool previousCore = i > 0 && m_Kept[i - 1].rowPower + m_Kept[i - 1].colPower >= corePower;
        for (int t = 0; t < 2 && previousCore; ++t) {
            turn[t] += hit.turn[t];
            turnMagnitude[t] += std::sqrt(std::norm(hit.turn[t]));
        }
    }
    const double twistMean = core > 0 ? twistSum / core : 0;
    const double share = core > 0 ? shareSum / core : 0;
    clean = share >= kCleanShare;
    // a clean pair's twist may swing while a codec's first frame of it settles
    const double twistSpread = clean && lateCore >= kMinCoreWindows ? Spread(lateSum, lateSquares, lateCore)
                                                                    : Spread(twistSum, twistSquares, core);
    const int tones[2] = {press.row, press.col};
    double deviation[2] = {};
    double steadiness[2] = {};
    for (int t = 0; t < 2; ++t) {
        const double w = kTwoPi * kDtmfTones[tones[t]] / m_Rate;
        deviation[t] = turnMagnitude[t] > 0 ? std::arg(turn[t]) / (w * m_SubLen) : 1.0;
        steadiness[t] = turnMagnitude[t] > 0 ? std::sqrt(std::norm(turn[t])) / turnMagnitude[t] : 0.0;
    }
    for (int t = 0; t < 2; ++t) {
        if (std::abs(deviation[t]) > kMaxDeviation || steadiness[t] < kMinSteadiness) {
            return false;
        }
    }
    // a clean pair may wander in level as in twist
    const int level = clean ? HeldWindows(kept, fullPower) : core;
    // under other sound (a voice over the key) the pair carries less of it, and is heard by how
    // steadily it sounds: on tune, at one frequency and one twist from window to window
    const bool steadyUnder = core >= kMinSteadyUnderWindows && twistSpread <= kMaxSteadyUnderTwistSpreadDb &&
                             std::abs(deviation[0]) <= kMaxSteadyUnderDeviation &&
                             std::abs(deviation[1]) <= kMaxSteadyUnderDeviation &&
                             std::min(steadiness[0], steadiness[1]) >= kMinSteadyUnderSteadiness;
    return core >= kMinCoreWindows && HoldsLevel(kept, fullPower, level) &&
           twistSpread <= (clean ? kMaxCleanTwistSpreadDb : kMaxTwistSpreadDb) &&
           (share >= kMinCoreShare || (share >= kMinSteadyUnderShare && steadyUnder)) &&
           twistMean >= (clean ? kMinCleanPressTwistDb : kMinPressTwistDb) && twistMean <= kMaxPressTwistDb &&
           RoseAbruptly(press, share);
}
