/*
 * Measures how long a key's two tones outlast it, with a pair of Goertzel filters run over
 * consecutive blocks. Every sample also goes into a ring, so that Start, called after the fact,
 * can go back to the key's end and replay what was already taken; from then on Take feeds the
 * filters directly. The tail grows by whole blocks until one fails or the limit is reached.
 */
#include "redact/KeyTail.h"

#include "detector/DtmfTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBlockMs = 20.0;
constexpr double kLongestMs = 1000.0;
constexpr double kRecentMs = 500.0;
constexpr double kToneShare = 0.5;      // of a block's energy in the key's two tones
constexpr double kSilence = 1e-8;       // mean square below -80 dBFS: nothing carries on

} // namespace

CKeyTail::CKeyTail(std::uint32_t rate)
    : m_Rate(rate), m_BlockLen(static_cast<std::size_t>(std::lround(kBlockMs * rate / 1000.0))),
      m_Recent(static_cast<std::size_t>(std::lround(kRecentMs * rate / 1000.0)), 0) {}

void CKeyTail::Start(char key, std::uint64_t frame) {
    for (int i = 0; i < 16; ++i) {
        if (kDtmfKeys[i] != key) {
            continue;
        }
        m_Coef[0] = 2 * std::cos(2 * kPi * kDtmfTones[i / 4] / m_Rate);
        m_Coef[1] = 2 * std::cos(2 * kPi * kDtmfTones[4 + i % 4] / m_Rate);
        const std::uint64_t kept = m_Recent.size();
        m_Key = key;
        // Not before the oldest sample in the ring nor after the last one taken: with 10000 frames
        // taken and 4000 kept, frame 5000 becomes 6000 and frame 10500 becomes 10000.
        m_From = m_End = std::min(std::max(frame, m_Frame > kept ? m_Frame - kept : 0), m_Frame);
        m_Limit = m_From + static_cast<std::uint64_t>(kLongestMs * m_Rate / 1000.0);
        m_S1[0] = m_S1[1] = m_S2[0] = m_S2[1] = 0;
        m_Energy = 0;
        m_InBlock = 0;
        m_Ended = false;
        // A block that fails during the replay clears m_Key, which ends the loop early.
        for (std::uint64_t f = m_From; f < m_Frame && m_Key != 0; ++f) {
            Feed(m_Recent[f % kept] / 32768.0);
        }
        return;
    }
}

void CKeyTail::Take(const std::int16_t* samples, std::size_t count, std::size_t stride) {
    const std::size_t kept = m_Recent.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int16_t v = samples[i * stride];
        m_Recent[m_RecentAt] = v;
        m_RecentAt = m_RecentAt + 1 == kept ? 0 : m_RecentAt + 1;
        if (m_Key != 0) {
            Feed(v / 32768.0);
        }
    }
    m_Frame += count;
}

void CKeyTail::Feed(double x) {
    for (int t = 0; t < 2; ++t) {
        const double s = x + m_Coef[t] * m_S1[t] - m_S2[t];
        m_S2[t] = m_S1[t];
        m_S1[t] = s;
    }
    m_Energy += x * x;
    if (++m_InBlock == m_BlockLen) {
        JudgeBlock();
    }
}

// A sine of amplitude A over N samples gives a power of (A N / 2)^2 and an energy of A^2 N / 2:
// the share of the block's energy in the two tones is 2 (P1 + P2) / (N E).
void CKeyTail::JudgeBlock() {
    double power = 0;
    for (int t = 0; t < 2; ++t) {
        power += m_S1[t] * m_S1[t] + m_S2[t] * m_S2[t] - m_Coef[t] * m_S1[t] * m_S2[t];
        m_S1[t] = m_S2[t] = 0;
    }
    const auto n = static_cast<double>(m_BlockLen);
    // The silence test comes first and so keeps a block of zeros from dividing by zero. Two sines
    // of amplitude 0.1 over 160 samples give a power of 64 each and an energy of 1.6: a share of 2
    // * 128 / (160 * 1.6) = 1.
    const bool carries = m_Energy / n > kSilence && 2 * power / (n * m_Energy) >= kToneShare;
    m_Energy = 0;
    m_InBlock = 0;
    // At 8000 Hz, 50 blocks of 160 frames fit in the limit; the 51st stops the tail even if it
    // carries the tones.
    if (!carries || m_End + m_BlockLen > m_Limit) {
        Stop();
        return;
    }
    m_End += m_BlockLen;
}

void CKeyTail::Stop() {
    m_Key = 0;
    // If the first block already failed, there is no tail to hand out.
    m_Ended = m_End > m_From;
}

bool CKeyTail::TakeEnded(std::uint64_t& from, std::uint64_t& end) {
    if (!m_Ended) {
        return false;
    }
    m_Ended = false;
    from = m_From;
    end = m_End;
    return true;
}
