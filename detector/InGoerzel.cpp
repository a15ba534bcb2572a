#include "detector/InGoerzel.h"

#include "detector/DtmfMessages.h"
#include "platform/Trace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr char kSource[] = "ingoerzel";
constexpr double kTwoPi = 6.283185307179586;
// The threshold table: a rate closer to rate i than to its neighbours gets threshold i.
constexpr std::int32_t kRates[7] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr double kThresholds[7] = {12.0, 24.0, 50.0, 96.0, 200.0, 390.0, 460.0};
// Frames mixed at a time by the run kernels: a small stack buffer that stays in cache.
constexpr int kMixChunk = 256;
constexpr int kBytesPerFrame = 4;
// A 16-bit sample at full scale mixes to 1.0 (left + right reaches 2.0).
constexpr double kFullScale = 32767.0;

// The decision's factors. The banks give powers, so a ratio r is 10 log10(r) dB.
// The strongest tone counts as loud above this many times the threshold: +30 dB.
constexpr double kLoudToneFactor = 1000;
// Beside a loud tone every other tone must stay below this ratio of it (-8.0 dB), whatever the
// signal/noise setting.
constexpr double kLoudToneSignalNoise = 0.158;
// The decibel value of a ratio of exactly 0, and below which a decibel value gives the ratio 0:
// the 96 dB that 16-bit samples span.
constexpr double kSilenceDb = -96.0;

double Relaxed(const std::atomic<double>& value) {
    return value.load(std::memory_order_relaxed);
}

} // namespace

double RatioToDb(double x) {
    return x == 0.0 ? kSilenceDb : 10.0 * std::log10(x);
}

double DbToRatio(double d) {
    return d < kSilenceDb ? 0.0 : std::pow(10.0, d / 10.0);
}

CInGoerzel::CInGoerzel(CWnd* owner) : CDirectSoundIn(owner) {
    m_Format.Set(8000, 2, 16);
    CalcCoefficients(8000.0);
}

CInGoerzel::~CInGoerzel() {
    // The capture thread calls OnData until the device stops; stopping here, before any member
    // of the detector goes, keeps it away from a half-destroyed object.
    try {
        Stop();
    } catch (...) {
    }
}

void CInGoerzel::OpenDevice() {
    CDirectSoundIn::OpenDevice();
    PrepareEngine();
}

void CInGoerzel::PrepareEngine() {
    CSingleLock lock(m_Mutex);
    m_Threshold.store(ThresholdForRate(), std::memory_order_relaxed);
    RestartBanks(m_Format.nSamplesPerSec);
}

bool CInGoerzel::OnData(const void* data, std::int32_t bytes) {
    if (m_Format.nChannels != 2 || m_Format.wBitsPerSample != 16) {
        return false;
    }
    const std::int32_t frames = bytes / m_Format.nBlockAlign;
    if (frames > 0) {
        const auto* bytesIn = static_cast<const unsigned char*>(data);
        if (m_Kernel == BankKernel::Plain) {
            TakeFramesPlain(bytesIn, frames);
        } else {
            TakeFramesInRuns(bytesIn, frames);
        }
    }
    return true;
}

void CInGoerzel::TakeFramesPlain(const unsigned char* frames, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        std::int16_t lr[2];
        std::memcpy(lr, frames + static_cast<std::size_t>(i) * kBytesPerFrame, sizeof lr);
        double x;
        switch (m_Channel.load(std::memory_order_relaxed)) {
        case 1:
            x = lr[0] / kFullScale;
            break;
        case 2:
            x = lr[1] / kFullScale;
            break;
        case 3:
            x = (lr[0] - lr[1]) / kFullScale;
            break;
        default:
            x = (lr[0] + lr[1]) / kFullScale;
            break;
        }
        ++m_Frames;
        GoertzelStep(x, m_Banks[0]);
        GoertzelStep(x, m_Banks[1]);
        GoertzelStep(x, m_Banks[2]);
    }
}

// The same work as TakeFramesPlain, in runs that end where the next block ends: within a run
// no bank finishes, so the 24 recurrences go through the run without a test per sample, and
// the banks whose blocks end with the run's last sample finish afterwards, in bank order. The
// posts and their payloads are those of the plain path, in the same order. The channel mode is
// read once per run of at most kMixChunk frames rather than at every frame: with a relaxed
// load nothing orders the setter's store before any particular frame anyway.
void CInGoerzel::TakeFramesInRuns(const unsigned char* frames, std::int32_t count) {
    const BankKernel kernel = ResolveBankKernel(m_Kernel);
    alignas(64) double x[kMixChunk];
    std::int32_t done = 0;
    while (done < count) {
        std::int32_t run = std::min(count - done, kMixChunk);
        for (const CFilterBank& bank : m_Banks) {
            run = std::min(run, std::max(1, m_BlockLen - bank.m_Count));
        }
        MixFrames(kernel, frames + static_cast<std::size_t>(done) * kBytesPerFrame, run,
                  m_Channel.load(std::memory_order_relaxed), x);
        RunBanks(kernel, m_Banks, m_Coef, x, run);
        m_Frames += static_cast<std::uint64_t>(run);
        for (CFilterBank& bank : m_Banks) {
            bank.m_Count += run;
            if (bank.m_Count >= m_BlockLen) {
                FinishBlock(bank);
            }
        }
        done += run;
    }
}

void CInGoerzel::CalcCoefficients(double rate) {
    for (int k = 0; k < 8; ++k) {
        m_Coef[k] = std::cos((kTwoPi * kDtmfTones[k]) / rate) * 2;
    }
}

void CInGoerzel::RestartBanks(std::uint32_t rate) {
    m_BlockLen = static_cast<std::int32_t>((static_cast<std::uint32_t>(m_BlockParam + 1) * rate / 1000) / 2);
    CalcCoefficients(static_cast<double>(rate));
    for (CFilterBank& bank : m_Banks) {
        bank = CFilterBank{};
    }
    for (int i = 0; i < 3; ++i) {
        m_Banks[i].m_Count = static_cast<std::int32_t>(m_BlockLen * i / 3.0);
    }
    m_Frames = 0;
}

void CInGoerzel::GoertzelStep(double sample, CFilterBank& bank) {
    bank.m_Count += 1;
    for (int k = 0; k < 8; ++k) {
        const double t = m_Coef[k] * bank.m_S1[k] - bank.m_S2[k] + sample;
        bank.m_S2[k] = bank.m_S1[k];
        bank.m_S1[k] = t;
    }
    if (bank.m_Count < m_BlockLen) {
        return;
    }
    FinishBlock(bank);
}

void CInGoerzel::FinishBlock(CFilterBank& bank) {
    for (int k = 0; k < 8; ++k) {
        const double s1 = bank.m_S1[k];
        const double s2 = bank.m_S2[k];
        bank.m_Power[k] = (s1 * s1 + s2 * s2) - m_Coef[k] * s1 * s2;
        bank.m_S1[k] = 0;
        bank.m_S2[k] = 0;
    }
    // The record belongs to the receiver once posted; a refused post leaves it with us.
    CMagnitudes* record = new (std::nothrow) CMagnitudes(bank.m_Power);
    if (m_pOwner == nullptr ||
        !m_pOwner->PostMessage(WM_DTMF_MAGNITUDES, 0, reinterpret_cast<LPARAM>(record))) {
        delete record;
    }
    DecideKey(bank);
    bank.m_Count = 0;
}

void CInGoerzel::Post(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pOwner != nullptr) {
        m_pOwner->PostMessage(message, wParam, lParam);
    }
}

void CInGoerzel::DecideKey(CFilterBank& bank) {
    const CMagnitudes& p = bank.m_Power;
    const double threshold = Relaxed(m_Threshold);
    const double twist = Relaxed(m_Twist);
    const double signalNoise = Relaxed(m_SignalNoise);

    int r = 0;
    double best = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] > best) {
            best = p[i];
            r = i;
        }
    }
    int c = 4;
    best = 0;
    for (int i = 4; i < 8; ++i) {
        if (p[i] > best) {
            best = p[i];
            c = i;
        }
    }
    const double strongest = p[r] > p[c] ? p[r] : p[c];
    Post(WM_DTMF_MAXIMUM, std::bit_cast<std::uint32_t>(static_cast<float>(strongest)), 0);

    if (!(p[r] >= threshold && p[c] >= threshold)) {
        return;
    }
    bool see = true;
    const int s = p[r] < p[c] ? c : r;
    if (p[c] * twist > p[r]) {
        see = false;
    }
    const double level =
        p[s] > kLoudToneFactor * threshold ? p[s] * kLoudToneSignalNoise : p[s] * signalNoise;
    int nr = 0;
    int nc = 0;
    double second = 0;
    for (int i = 0; i < 8; ++i) {
        if (p[i] > level) {
            ++(i < 4 ? nr : nc);
        }
        if (i != r && i != c && p[i] > second) {
            second = p[i];
        }
    }
    if (nr != 1 || nc != 1) {
        see = false;
    }
    if (see) {
        Post(WM_DTMF_KEY, static_cast<WPARAM>(DtmfKey(r, c)), 0);
    }
    if (TraceEnabled()) {
        WriteTraceLine(p, see, r, c, s, nr + nc, second);
    }
}

void CInGoerzel::WriteTraceLine(const CMagnitudes& p, bool see, int r, int c, int s, int peaks,
                                double second) {
    QTRACE(kSource, "see:%1d char:%c s/n:%2.3f twist:%2.3f ", see ? 1 : 0,
           static_cast<int>(DtmfKey(r, c)), RatioToDb(second / p[s]), RatioToDb(p[r] / p[c]));
    QTRACE(kSource, "row:%1d col:%1d peaks:%1d", r, c, peaks);
    for (int k = 0; k < 8; ++k) {
        QTRACE(kSource, " %f", p[k]);
    }
    QTRACE(kSource, "\n");
}

double CInGoerzel::GetThreshold() const {
    return Relaxed(m_Threshold);
}

double CInGoerzel::SetThreshold(double threshold) {
    m_Threshold.store(threshold, std::memory_order_relaxed);
    return threshold;
}

double CInGoerzel::ResetThreshold() {
    return SetThreshold(ThresholdForRate());
}

double CInGoerzel::ThresholdForRate() const {
    const std::uint32_t rate = m_Format.nSamplesPerSec;
    for (int i = 0; i < 6; ++i) {
        const std::int32_t midpoint = (kRates[i + 1] - kRates[i]) / 2 + kRates[i];
        if (rate <= static_cast<std::uint32_t>(midpoint)) {
            return kThresholds[i];
        }
    }
    return kThresholds[6];
}

double CInGoerzel::GetTwistDb() const {
    return RatioToDb(Relaxed(m_Twist));
}

double CInGoerzel::SetTwistDb(double db) {
    const double ratio = DbToRatio(db);
    m_Twist.store(ratio, std::memory_order_relaxed);
    return ratio;
}

double CInGoerzel::ResetTwist() {
    m_Twist.store(kDefaultTwist, std::memory_order_relaxed);
    return kDefaultTwist;
}

double CInGoerzel::GetSignalNoiseDb() const {
    return RatioToDb(Relaxed(m_SignalNoise));
}

double CInGoerzel::SetSignalNoiseDb(double db) {
    const double ratio = DbToRatio(db);
    m_SignalNoise.store(ratio, std::memory_order_relaxed);
    return ratio;
}

double CInGoerzel::ResetSignalNoise() {
    m_SignalNoise.store(kDefaultSignalNoise, std::memory_order_relaxed);
    return kDefaultSignalNoise;
}

void CInGoerzel::SetChannel(std::int32_t channel) {
    m_Channel.store(channel >= 0 && channel <= 3 ? channel : 0, std::memory_order_relaxed);
}

std::int32_t CInGoerzel::GetChannel() const {
    return m_Channel.load(std::memory_order_relaxed);
}
