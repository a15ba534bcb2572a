#include "DecodeOutput.h"

#include "detector/DtmfMessages.h"
#include "detector/Magnitudes.h"

#include <bit>
#include <cinttypes>

CDecodeOutput::CDecodeOutput(std::FILE* out, bool events, bool trace, std::uint32_t rate)
    : m_Out(out), m_Events(events), m_Trace(trace), m_Rate(static_cast<double>(rate)) {}

void CDecodeOutput::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame) {
    switch (message) {
    case WM_DTMF_MAGNITUDES: {
        auto* record = reinterpret_cast<CMagnitudes*>(lParam);
        if (m_Events && record != nullptr) {
            const CMagnitudes& p = *record;
            std::fprintf(m_Out, "MAGNITUDES %" PRIu64 " %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                         frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        }
        delete record;
        break;
    }
    case WM_DTMF_MAXIMUM:
        // A decision begins: the key of the one before it is what a press continues.
        m_LastKey = m_DecisionKey;
        m_DecisionKey = 0;
        if (m_Events) {
            const float v = std::bit_cast<float>(static_cast<std::uint32_t>(wParam));
            std::fprintf(m_Out, "MAXIMUM %" PRIu64 " %.9g\n", frame, static_cast<double>(v));
        }
        break;
    case WM_DTMF_KEY:
        m_DecisionKey = static_cast<char>(wParam);
        if (m_Events) {
            std::fprintf(m_Out, "KEY %" PRIu64 " %c\n", frame, m_DecisionKey);
        }
        if (m_DecisionKey != m_LastKey) {
            PrintPress(m_DecisionKey, frame);
        }
        break;
    default:
        break;
    }
}

void CDecodeOutput::PrintPress(char key, std::uint64_t frame) {
    ++m_Presses;
    if (!m_Events && !m_Trace) {
        std::fprintf(m_Out, "%.3f %c\n", static_cast<double>(frame) / m_Rate, key);
    }
}

void CDecodeOutput::OnTrace(std::string_view text) {
    if (m_Trace) {
        std::fwrite(text.data(), 1, text.size(), m_Out);
    }
}
