#pragma once
// The DTMF detector as a capture device: mixes each stereo frame to one sample by the channel
// mode, runs three staggered banks of eight Goertzel filters, and posts its results to the
// owner window.
//
// Threads: OnData (and through it GoertzelStep and DecideKey) runs on the capture thread with
// the device mutex held; OpenDevice on the UI thread under the same mutex; the settings
// operations on the UI thread without a lock (each setting is one atomic store).
#include "audio/DirectSoundIn.h"
#include "detector/BankKernel.h"
#include "detector/DtmfTable.h"
#include "detector/FilterBank.h"
#include "detector/Magnitudes.h"

#include <atomic>
#include <cstdint>

// 10 * log10(x); exactly 0 gives -96. Any thread.
double RatioToDb(double x);
// 10^(d / 10); below -96 gives 0. Any thread.
double DbToRatio(double d);

class CInGoerzel : public CDirectSoundIn {
public:
    // UI thread. Owner receives WM_DTMF_MAGNITUDES, WM_DTMF_MAXIMUM and WM_DTMF_KEY.
    explicit CInGoerzel(CWnd* owner);
    // UI thread. Stops the capture first, so that no OnData reaches a half-destroyed detector.
    ~CInGoerzel() override;

    // Capture thread (or the one thread feeding a stream), m_Mutex held by the capture device.
    // Rule: per sample no allocation, no lock and no logging; per finished block one record
    // allocation, posts that never wait for the receiver, and the trace line when tracing is on.
    bool OnData(const void* data, std::int32_t bytes) override;
    // UI thread, m_Mutex held by Open: the capture buffer, then PrepareEngine.
    void OpenDevice() override;
    // What an open does after creating its buffer: the threshold for the format's rate and
    // RestartBanks with that rate. For feeding OnData from a file or a stream without a
    // capture buffer (call SetWaveFormat first). UI thread; takes m_Mutex.
    void PrepareEngine();

    // The settings: UI thread (any thread), no lock; each is one relaxed atomic access.
    double GetThreshold() const;
    double SetThreshold(double threshold);
    double ResetThreshold();
    double ThresholdForRate() const;
    double GetTwistDb() const;
    double SetTwistDb(double db);
    double ResetTwist();
    double GetSignalNoiseDb() const;
    double SetSignalNoiseDb(double db);
    double ResetSignalNoise();
    void SetChannel(std::int32_t channel);
    std::int32_t GetChannel() const;
    // The stored ratios themselves (the getters above give decibels). Any thread, no lock.
    double GetTwistRatio() const { return m_Twist.load(std::memory_order_relaxed); }
    double GetSignalNoiseRatio() const { return m_SignalNoise.load(std::memory_order_relaxed); }

    // The engine (public so that tools and tests can drive it without a capture device).
    // CalcCoefficients and RestartBanks: not while OnData runs (OpenDevice calls them under
    // m_Mutex). GoertzelStep and DecideKey: the thread that feeds the samples.
    void CalcCoefficients(double rate);
    void RestartBanks(std::uint32_t rate);
    void GoertzelStep(double sample, CFilterBank& bank);
    void DecideKey(CFilterBank& bank);

    // Which code OnData runs the banks with. Every path gives bit-identical results; Plain
    // hands each sample to GoertzelStep in turn and is the reference for the others. The
    // default is Auto. Not while OnData runs.
    void SetKernel(BankKernel kernel) { m_Kernel = kernel; }
    BankKernel GetKernel() const { return m_Kernel; }

    // Frames taken by OnData since the last RestartBanks, the one being taken included while
    // it posts. The thread that feeds OnData (a receiver of the posts may read it there).
    std::uint64_t GetFrameCount() const { return m_Frames; }

    std::int32_t GetBlockLen() const { return m_BlockLen; }
    const CFilterBank& GetBank(int i) const { return m_Banks[i]; }
    double GetCoef(int k) const { return m_Coef[k]; }

    static constexpr double kDefaultThreshold = 10.0;
    static constexpr double kDefaultTwist = 0.368;      // -4.34 dB
    static constexpr double kDefaultSignalNoise = 0.07; // -11.55 dB

protected:
    // The end of a bank's block: powers, state cleared, the record posted, the decision, the
    // count back to 0.
    void FinishBlock(CFilterBank& bank);
    // OnData's paths over frames of interleaved 16-bit stereo.
    void TakeFramesPlain(const unsigned char* frames, std::int32_t count);
    void TakeFramesInRuns(const unsigned char* frames, std::int32_t count);
    void WriteTraceLine(const CMagnitudes& p, bool see, int r, int c, int s, int peaks, double second);
    void Post(UINT message, WPARAM wParam, LPARAM lParam);

    CFilterBank m_Banks[3];
    std::int32_t m_BlockLen = 0;
    std::int32_t m_BlockParam = 50;
    std::atomic<double> m_Threshold{kDefaultThreshold};
    std::atomic<double> m_Twist{kDefaultTwist};
    std::atomic<double> m_SignalNoise{kDefaultSignalNoise};
    std::atomic<std::int32_t> m_Channel{0};
    double m_Coef[8] = {};
    BankKernel m_Kernel = BankKernel::Auto;
    std::uint64_t m_Frames = 0;
};
