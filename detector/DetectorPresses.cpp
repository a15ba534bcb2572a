/*
 * Turns each block's messages into press begin and end calls on the sink. OnMagnitudes keeps the
 * powers that OnKey reads, so it has to come first. A block without a key sends no key message, so
 * the next OnDecision, or Finish, notices the gap and ends the press at the earlier decision's
 * frame.
 */
#include "detector/DetectorPresses.h"

#include "detector/DtmfMessages.h"

#include <algorithm>
#include <cmath>

CDetectorPresses::CDetectorPresses(IDetectorPressSink* sink, int blockLength, double levelOffsetDb)
    : m_Sink(sink), m_BlockLength(blockLength), m_LevelOffsetDb(levelOffsetDb) {}

void CDetectorPresses::OnMagnitudes(const CMagnitudes& magnitudes) {
    m_Magnitudes = magnitudes;
}

void CDetectorPresses::OnDecision(std::uint64_t frame) {
    // A decision begins: the key of the one before it is what a press continues.
    m_LastKey = m_DecisionKey;
    // With '5' seen at frame 100 and no key at 200, the decision at 300 ends the press at 200.
    if (m_Press.key != 0 && m_LastKey != m_Press.key) {
        EndPress(m_DecisionFrame);
    }
    m_DecisionKey = 0;
    m_DecisionFrame = frame;
}

void CDetectorPresses::OnKey(char key, std::uint64_t frame) {
    m_DecisionKey = key;
    const double row = Dbfs(*std::max_element(m_Magnitudes.m_Value, m_Magnitudes.m_Value + 4));
    const double col = Dbfs(*std::max_element(m_Magnitudes.m_Value + 4, m_Magnitudes.m_Value + 8));
    if (key == m_LastKey) {
        if (m_Press.key == key) { // the press goes on: its strongest block counts
            m_Press.rowDbfs = std::max(m_Press.rowDbfs, row);
            m_Press.colDbfs = std::max(m_Press.colDbfs, col);
        }
        return;
    }
    // On a direct change of key the old press ends where the new one begins, and its end is
    // reported first.
    if (m_Press.key != 0) {
        EndPress(frame);
    }
    m_Press = CKeyPress{key, frame, frame, row, col};
    m_Sink->OnPressBegin(m_Press);
}

void CDetectorPresses::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame) {
    switch (message) {
    case WM_DTMF_MAGNITUDES:
        if (lParam != 0) {
            OnMagnitudes(*reinterpret_cast<const CMagnitudes*>(lParam));
        }
        break;
    case WM_DTMF_MAXIMUM:
        OnDecision(frame);
        break;
    case WM_DTMF_KEY:
        OnKey(static_cast<char>(wParam), frame);
        break;
    default:
        break;
    }
}

void CDetectorPresses::Finish(std::uint64_t frames) {
    if (m_Press.key != 0) {
        EndPress(m_DecisionKey == m_Press.key ? frames : m_DecisionFrame);
    }
}

void CDetectorPresses::EndPress(std::uint64_t end) {
    m_Press.endFrame = end;
    const CKeyPress ended = m_Press;
    // Cleared before the sink is called, hence the copy, which keeps the key.
    m_Press.key = 0;
    m_Sink->OnPressEnd(ended);
}

// A sine of amplitude a in the mixed sample gives a power of (a * N / 2)^2 over N samples.
double CDetectorPresses::Dbfs(double power) const {
    // The negated test sends NaN to the floor as well as zero.
    if (m_BlockLength <= 0 || !(power > 0)) {
        return -200.0;
    }
    // A power of 2500 over 100 samples is amplitude 1, so 0 dB before the offset.
    return 20.0 * std::log10(2.0 * std::sqrt(power) / m_BlockLength) + m_LevelOffsetDb;
}
