#include "DecodeOutput.h"

#include "tools/common/JsonText.h"
#include "detector/DtmfMessages.h"
#include "detector/Magnitudes.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>

CDecodeOutput::CDecodeOutput(OutputStyle style, std::uint32_t rate, double levelOffsetDb, int blockLength)
    : m_Style(std::move(style)), m_Rate(static_cast<double>(rate)), m_LevelOffsetDb(levelOffsetDb),
      m_BlockLength(blockLength) {
    if (!m_Style.file.empty()) {
        m_Prefix = m_Style.file + ":";
    }
    if (m_Style.channel > 0) {
        m_Prefix += std::to_string(m_Style.channel) + ":";
    }
}

void CDecodeOutput::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame) {
    char line[320];
    switch (message) {
    case WM_DTMF_MAGNITUDES: {
        auto* record = reinterpret_cast<CMagnitudes*>(lParam);
        if (record != nullptr) {
            const CMagnitudes& p = *record;
            for (int k = 0; k < 8; ++k) {
                m_Magnitudes[k] = p[k];
            }
            if (m_Style.events) {
                std::snprintf(line, sizeof line,
                              "MAGNITUDES %" PRIu64 " %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", frame, p[0],
                              p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
                PrintEvent(line);
            }
        }
        delete record;
        break;
    }
    case WM_DTMF_MAXIMUM:
        // A decision begins: the key of the one before it is what a press continues.
        m_LastKey = m_DecisionKey;
        if (m_Pending.key != 0 && m_LastKey != m_Pending.key) {
            EndPending(m_DecisionFrame);
        }
        m_DecisionKey = 0;
        m_DecisionFrame = frame;
        if (m_Style.events) {
            const float v = std::bit_cast<float>(static_cast<std::uint32_t>(wParam));
            std::snprintf(line, sizeof line, "MAXIMUM %" PRIu64 " %.9g\n", frame, static_cast<double>(v));
            PrintEvent(line);
        }
        break;
    case WM_DTMF_KEY:
        m_DecisionKey = static_cast<char>(wParam);
        if (m_Style.events) {
            std::snprintf(line, sizeof line, "KEY %" PRIu64 " %c\n", frame, m_DecisionKey);
            PrintEvent(line);
        }
        if (m_DecisionKey != m_LastKey) {
            OnKey(m_DecisionKey, frame);
        } else if (m_Pending.key == m_DecisionKey) { // the press goes on: its strongest block counts
            m_Pending.row = std::max(m_Pending.row, Dbfs(*std::max_element(m_Magnitudes, m_Magnitudes + 4)));
            m_Pending.col = std::max(m_Pending.col, Dbfs(*std::max_element(m_Magnitudes + 4, m_Magnitudes + 8)));
        }
        break;
    case WM_DTMF_PRESS: {
        auto* press = reinterpret_cast<CKeyPress*>(lParam);
        if (press != nullptr) {
            OnPress(*press, frame);
        }
        delete press;
        break;
    }
    default:
        break;
    }
}

void CDecodeOutput::OnKey(char key, std::uint64_t frame) {
    if (!m_Style.raw) {
        return;
    }
    ++m_Presses;
    if (m_Style.events || m_Style.trace) {
        return;
    }
    const double row = Dbfs(*std::max_element(m_Magnitudes, m_Magnitudes + 4));
    const double col = Dbfs(*std::max_element(m_Magnitudes + 4, m_Magnitudes + 8));
    if (!m_Style.json) {
        PrintPress(key, frame, frame, row, col, {}); // as it begins: no end to wait for
        return;
    }
    if (m_Pending.key != 0) {
        EndPending(frame);
    }
    m_Pending = Pending{key, frame, row, col, std::chrono::system_clock::now()};
}

void CDecodeOutput::EndPending(std::uint64_t end) {
    PrintPress(m_Pending.key, m_Pending.start, end, m_Pending.row, m_Pending.col, m_Pending.wall);
    m_Pending.key = 0;
}

void CDecodeOutput::Finish(std::uint64_t frames) {
    if (m_Pending.key != 0) {
        EndPending(m_DecisionKey == m_Pending.key ? frames : m_DecisionFrame);
    }
}

void CDecodeOutput::OnPress(const CKeyPress& press, std::uint64_t posted) {
    ++m_Presses;
    const auto late = std::chrono::duration<double>(static_cast<double>(posted - std::min(posted, press.startFrame)) /
                                                    m_Rate);
    const auto wall = std::chrono::system_clock::now() -
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(late);
    PrintPress(press.key, press.startFrame, press.endFrame, press.rowDbfs + m_LevelOffsetDb,
               press.colDbfs + m_LevelOffsetDb, wall);
}

void CDecodeOutput::PrintPress(char key, std::uint64_t start, std::uint64_t end, double row, double col,
                               std::chrono::system_clock::time_point wall) {
    m_Lines.push_back({start, m_Text.size()});
    char text[160];
    if (!m_Style.json) {
        std::snprintf(text, sizeof text, "%.3f %c\n", static_cast<double>(start) / m_Rate, key);
        m_Text += m_Prefix;
        m_Text += text;
        return;
    }
    const auto level = [](double db) { return std::isfinite(db) ? std::max(db, -200.0) : -200.0; };
    std::snprintf(text, sizeof text, "{\"key\":\"%c\",\"start\":%.3f,\"end\":%.3f,\"row_dbfs\":%.1f,\"col_dbfs\":%.1f",
                  key, static_cast<double>(start) / m_Rate, static_cast<double>(end) / m_Rate, level(row), level(col));
    m_Text += text;
    if (m_Style.live) {
        m_Text += ",\"time\":\"" + IsoTime(wall) + "\"";
    }
    if (!m_Style.file.empty()) {
        m_Text += ",\"file\":";
        AppendJsonString(m_Text, m_Style.file);
    }
    if (m_Style.channel > 0) {
        m_Text += ",\"channel\":" + std::to_string(m_Style.channel);
    }
    m_Text += "}\n";
}

void CDecodeOutput::PrintEvent(const char* text) {
    m_Text += m_Prefix;
    m_Text += text;
}

void CDecodeOutput::OnTrace(std::string_view text) {
    if (!m_Style.trace) {
        return;
    }
    if (m_LineStart) {
        m_Text += m_Prefix;
    }
    m_Text.append(text);
    m_LineStart = !text.empty() && text.back() == '\n';
}

// A tone power of a block as the level of the tone: a sine of amplitude a in the mixed sample
// gives a power of (a * N / 2)^2 over N samples.
double CDecodeOutput::Dbfs(double power) const {
    if (m_BlockLength <= 0 || !(power > 0)) {
        return -200.0;
    }
    return 20.0 * std::log10(2.0 * std::sqrt(power) / m_BlockLength) + m_LevelOffsetDb;
}
