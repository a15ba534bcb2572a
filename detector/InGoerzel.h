#pragma once
// The DTMF detector as a capture device: mixes each stereo frame to one sample by the channel
// mode, runs three staggered banks of eight Goertzel filters, and posts its results to the
// owner window.
//
// Threads: OnData (and through it GoertzelStep and DecideKey) runs on the capture thread with
// the device mutex held; OpenDevice on the UI thread under the same mutex; the settings
// operations on the UI thread without a lock (each setting is one atomic store).
#include "audio/DirectSoundIn.h"
#include "detector/FilterBank.h"
#include "detector/Magnitudes.h"

#include <atomic>
#include <cstdint>

// 10 * log10(x); exactly 0 gives -96.
double RatioToDb(double x);
// 10^(d / 10); below -96 gives 0.
double DbToRatio(double d);

class CInGoerzel : public CDirectSoundIn {
public:
    explicit CInGoerzel(CWnd* owner);
    ~CInGoerzel() override;

    bool OnData(const void* data, std::int32_t bytes) override;
    void OpenDevice() override;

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

    // The engine (public so that tools and tests can drive it without a capture device).
    void CalcCoefficients(double rate);
    void RestartBanks(std::uint32_t rate);
    void GoertzelStep(double sample, CFilterBank& bank);
    void DecideKey(CFilterBank& bank);

    std::int32_t GetBlockLen() const { return m_BlockLen; }
    const CFilterBank& GetBank(int i) const { return m_Banks[i]; }

    static constexpr double kDefaultTwist = 0.368;
    static constexpr double kDefaultSignalNoise = 0.07;

protected:
    CFilterBank m_Banks[3];
    std::int32_t m_BlockLen = 0;
    std::int32_t m_BlockParam = 50;
    std::atomic<double> m_Threshold{10.0};
    std::atomic<double> m_Twist{kDefaultTwist};
    std::atomic<double> m_SignalNoise{kDefaultSignalNoise};
    std::atomic<std::int32_t> m_Channel{0};
    double m_Coef[8] = {};
};
