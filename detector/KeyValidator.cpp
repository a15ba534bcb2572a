#include "detector/KeyValidator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTones[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
constexpr char kKeys[16] = {'1', '2', '3', 'A', '4', '5', '6', 'B', '7', '8', '9', 'C', '*', '0', '#', 'D'};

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
constexpr double kMaxDeviation = 0.025;
constexpr double kMinSteadiness = 0.8;

double Ratio(double db) {
    return std::pow(10.0, db / 10.0);
}

} // namespace

CKeyValidator::CKeyValidator(IKeyPressSink* sink) : m_Sink(sink) {
    Restart(8000);
}

void CKeyValidator::Restart(std::uint32_t rate) {
    m_Rate = std::clamp<std::uint32_t>(rate, 4000, 384000);
    m_SubLen = std::max(1, static_cast<int>(std::lround(m_Rate * (kSubBlockMs / 1000.0))));
    for (int k = 0; k < 8; ++k) {
        const double w = kTwoPi * kTones[k] / m_Rate;
        m_Cos2[k] = 2.0 * std::cos(w);
        m_EndPhase[k] = std::polar(1.0, -w * (m_SubLen - 1));
        m_BlockPhase[k] = std::polar(1.0, -w * m_SubLen);
    }
    m_Buffer.assign(static_cast<std::size_t>(kParallel) * static_cast<std::size_t>(m_SubLen), 0.0f);
    m_Fill = 0;
    m_Frames = 0;
    m_SubBlocks = 0;
    for (SubBlock& block : m_Recent) {
        block = SubBlock{};
    }
    m_Previous = Window{};
    m_Press = Press{};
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
        float* out = m_Buffer.data() + m_Fill;
        for (std::size_t i = 0; i < n; ++i) {
            std::int16_t lr[2];
            std::memcpy(lr, bytes + i * 4, sizeof lr);
            int v;
            switch (channel) {
            case 1:
                v = lr[0];
                break;
            case 2:
                v = lr[1];
                break;
            case 3:
                v = lr[0] - lr[1];
                break;
            default:
                v = lr[0] + lr[1];
                break;
            }
            out[i] = static_cast<float>(v / 32767.0);
        }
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
    float s1[kParallel][8] = {};
    float s2[kParallel][8] = {};
    const int n = m_SubLen;
    for (int i = 0; i < n; ++i) {
        for (int b = 0; b < blocks; ++b) {
            const float xb = x[b * n + i];
            for (int k = 0; k < 8; ++k) {
                const float t = (xb - s2[b][k]) + c[k] * s1[b][k];
                s2[b][k] = s1[b][k];
                s1[b][k] = t;
            }
        }
    }
    for (int b = 0; b < blocks; ++b) {
        SubBlock block;
        float energy = 0;
        float sum = 0;
        for (int i = 0; i < n; ++i) {
            const float v = x[b * n + i];
            energy += v * v;
            sum += v;
        }
        block.energy = energy;
        block.sum = sum;
        for (int k = 0; k < 8; ++k) {
            block.x[k] = m_EndPhase[k] * static_cast<double>(s1[b][k]) - m_BlockPhase[k] * static_cast<double>(s2[b][k]);
        }
        FinishSubBlock(block);
    }
}

void CKeyValidator::FinishSubBlock(const SubBlock& block) {
    m_Recent[0] = m_Recent[1];
    m_Recent[1] = m_Recent[2];
    m_Recent[2] = block;
    ++m_SubBlocks;
    if (m_SubBlocks < kWindowSubBlocks) {
        return;
    }
    Window window;
    window.valid = true;
    double energy = 0;
    double sum = 0;
    for (const SubBlock& b : m_Recent) {
        energy += b.energy;
        sum += b.sum;
    }
    const double len = static_cast<double>(m_SubLen) * kWindowSubBlocks;
    window.meanSquare = std::max(0.0, energy - sum * sum / len) / len;
    for (int k = 0; k < 8; ++k) {
        const Complex turn = m_BlockPhase[k];
        window.w[k] = m_Recent[0].x[k] + turn * (m_Recent[1].x[k] + turn * m_Recent[2].x[k]);
        window.power[k] = 2.0 * std::norm(window.w[k]) / (len * len);
    }
    JudgeWindow(window);
    AdvancePress(window, m_Previous);
    m_Previous = window;
}

void CKeyValidator::JudgeWindow(Window& window) const {
    window.key = 0;
    if (window.meanSquare < kSilenceFloor) {
        return;
    }
    const double* p = window.power;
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
    if (p[r] < p[c] * Ratio(kMinTwistDb) || p[r] > p[c] * Ratio(kMaxTwistDb)) {
        return;
    }
    const double margin = Ratio(-kGroupMarginDb);
    for (int i = 0; i < 8; ++i) {
        if (i != r && i != c && p[i] > (i < 4 ? p[r] : p[c]) * margin) {
            return;
        }
    }
    window.row = r;
    window.col = c;
    window.key = kKeys[r * 4 + (c - 4)];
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
    if (window.key == m_Press.key) {
        const std::uint64_t index = m_SubBlocks - kWindowSubBlocks;
        const double amplitude = Amplitude(window, m_Press.row, m_Press.col);
        ++m_Press.hits;
        m_Press.misses = 0;
        m_Press.lastWindow = index;
        m_Press.lastAmplitude = amplitude;
        if (amplitude > m_Press.fullAmplitude) {
            m_Press.fullAmplitude = amplitude;
            m_Press.rowPower = window.power[m_Press.row];
            m_Press.colPower = window.power[m_Press.col];
        }
        if (previous.valid && previous.key == m_Press.key) {
            const int tones[2] = {m_Press.row, m_Press.col};
            for (int t = 0; t < 2; ++t) {
                const int k = tones[t];
                const Complex z = window.w[k] * std::conj(previous.w[k]) * m_BlockPhase[k];
                m_Press.turn[t] += z;
                m_Press.turnMagnitude[t] += std::abs(z);
            }
        }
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
    m_Press.hits = 1;
}

void CKeyValidator::ClosePress(bool soundingAtEnd) {
    const Press press = m_Press;
    m_Press = Press{};
    const double len = static_cast<double>(m_SubLen) * kWindowSubBlocks;
    // A window that the tone fills to a fraction f has f of the full amplitude: the edge lies
    // that far inside the first and the last window of the press.
    const double full = press.fullAmplitude > 0 ? press.fullAmplitude : 1.0;
    const double first = std::clamp(press.firstAmplitude / full, 0.0, 1.0);
    const double last = std::clamp(press.lastAmplitude / full, 0.0, 1.0);
    const double start = static_cast<double>(press.firstWindow * static_cast<std::uint64_t>(m_SubLen)) + len * (1.0 - first);
    const double end = soundingAtEnd ? static_cast<double>(m_Frames)
                                     : static_cast<double>(press.lastWindow * static_cast<std::uint64_t>(m_SubLen)) + len * last;
    if ((end - start) * 1000.0 < kMinPressMs * m_Rate) {
        return;
    }
    const int tones[2] = {press.row, press.col};
    for (int t = 0; t < 2; ++t) {
        if (press.turnMagnitude[t] <= 0) {
            return;
        }
        const double w = kTwoPi * kTones[tones[t]] / m_Rate;
        const double deviation = std::arg(press.turn[t]) / (w * m_SubLen);
        if (std::abs(deviation) > kMaxDeviation || std::abs(press.turn[t]) < kMinSteadiness * press.turnMagnitude[t]) {
            return;
        }
    }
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
