/*
 * Turns detector messages and validated presses into lines of text collected in m_Text. OnMessage
 * prints event lines and passes the same data to m_DetectorPresses, which calls back OnPressBegin
 * and OnPressEnd; those presses count only in raw style. Validated presses go through OnPress
 * instead. Both ways end in PrintPress, which notes in m_Lines where each press line begins, so
 * that TakeLines can cut the text apart again. Finish belongs after the last message and before
 * the last take.
 */
#include "DecodeOutput.h"

#include "tools/common/JsonText.h"
#include "detector/DtmfMessages.h"
#include "detector/Magnitudes.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>

// m_DetectorPresses gets a pointer to a writer still under construction: m_PressWall and m_Presses
// are declared after it, so no callback may come before this constructor is done.
CDecodeOutput::CDecodeOutput(OutputStyle style, std::uint32_t rate, double levelOffsetDb, int blockLength)
    : m_Style(std::move(style)), m_Rate(static_cast<double>(rate)), m_LevelOffsetDb(levelOffsetDb),
      m_DetectorPresses(this, blockLength, levelOffsetDb) {}

// With file "a.wav" and channel 2 this gives "a.wav:2:"; without a file it gives "2:", and channel
// 0 adds nothing.
std::string CDecodeOutput::Prefix(int channel) const {
    std::string prefix = m_Style.file.empty() ? std::string() : m_Style.file + ":";
    return channel > 0 ? prefix + std::to_string(channel) + ":" : prefix;
}

void AppendFileRecord(std::string& out, const std::string& file, std::uint64_t keys, const std::string& error) {
    out += "{\"type\":\"file\",\"file\":";
    AppendJsonString(out, file);
    out += ",\"keys\":" + std::to_string(keys) + ",\"status\":";
    out += error.empty() ? "\"ok\",\"error\":null" : "\"error\",\"error\":";
    if (!error.empty()) {
        AppendJsonString(out, error);
    }
    out += "}\n";
}

void CDecodeOutput::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame) {
    char line[320];
    switch (message) {
    case WM_DTMF_MAGNITUDES: {
        auto* record = reinterpret_cast<CMagnitudes*>(lParam);
        if (record != nullptr) {
            const CMagnitudes& p = *record;
            m_DetectorPresses.OnMagnitudes(p);
            if (m_Style.events) {
                // The buffer has room for the longest line: eight numbers of at most 24 characters
                // with their spaces take 200, the name and frame count about 32 more. 17 digits
                // are enough to read a double back exactly.
                std::snprintf(line, sizeof line,
                              "MAGNITUDES %" PRIu64 " %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", frame, p[0],
                              p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
                PrintEvent(line);
            }
        }
        // The message owns the record, so it is freed even when no event line is wanted; deleting
        // null does nothing.
        delete record;
        break;
    }
    case WM_DTMF_MAXIMUM:
        m_DetectorPresses.OnDecision(frame);
        if (m_Style.events) {
            // The low 32 bits of wParam are the bits of a float, not an integer to convert.
            const float v = std::bit_cast<float>(static_cast<std::uint32_t>(wParam));
            std::snprintf(line, sizeof line, "MAXIMUM %" PRIu64 " %.9g\n", frame, static_cast<double>(v));
            PrintEvent(line);
        }
        break;
    case WM_DTMF_KEY:
        if (m_Style.events) {
            std::snprintf(line, sizeof line, "KEY %" PRIu64 " %c\n", frame, static_cast<char>(wParam));
            PrintEvent(line);
        }
        m_DetectorPresses.OnKey(static_cast<char>(wParam), frame);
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

void CDecodeOutput::OnPressBegin(const CKeyPress& press) {
    if (!m_Style.raw) {
        return;
    }
    // Counted before the next test, so PressCount also covers presses that event or trace output
    // does not print.
    ++m_Presses;
    if (m_Style.events || m_Style.trace) {
        return;
    }
    if (!m_Style.json) { // as it begins: no end to wait for
        PrintPress(press.key, press.startFrame, press.startFrame, press.rowDbfs, press.colDbfs,
                   std::chrono::system_clock::now(), m_Style.channel);
        return;
    }
    // A JSON line needs the end frame, so OnPressEnd prints it; the wall-clock time of the
    // beginning is kept until then.
    m_PressWall = std::chrono::system_clock::now();
}

void CDecodeOutput::OnPressEnd(const CKeyPress& press) {
    if (m_Style.raw && m_Style.json && !m_Style.events && !m_Style.trace) {
        PrintPress(press.key, press.startFrame, press.endFrame, press.rowDbfs, press.colDbfs, m_PressWall,
                   m_Style.channel);
    }
}

// A raw JSON press still sounding gets its line only through the OnPressEnd that this brings
// about.
void CDecodeOutput::Finish(std::uint64_t frames) {
    m_DetectorPresses.Finish(frames);
}

void CDecodeOutput::OnPress(const CKeyPress& press, std::uint64_t posted, int channel) {
    ++m_Presses;
    // The press began before it was reported, so the wall clock is set back by the difference:
    // start 4000 and posted 8000 at 8000 Hz give 0.5 s. The min keeps the unsigned difference from
    // wrapping when start is later than posted.
    const auto late = std::chrono::duration<double>(static_cast<double>(posted - std::min(posted, press.startFrame)) /
                                                    m_Rate);
    const auto wall = std::chrono::system_clock::now() -
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(late);
    PrintPress(press.key, press.startFrame, press.endFrame, press.rowDbfs + m_LevelOffsetDb,
               press.colDbfs + m_LevelOffsetDb, wall, channel < 0 ? m_Style.channel : channel);
}

void CDecodeOutput::TakeText(std::string& out) {
    out += m_Text;
    m_Text.clear();
    m_Lines.clear();
}

std::vector<CDecodeOutput::Line> CDecodeOutput::TakeLines() {
    std::vector<Line> lines;
    for (std::size_t i = 0; i < m_Lines.size(); ++i) {
        // A line reaches to the beginning of the next one, the last to the end of the text:
        // beginnings 0 and 8 in 16 characters give two lines of 8.
        const std::size_t end = i + 1 < m_Lines.size() ? m_Lines[i + 1].begin : m_Text.size();
        lines.push_back({m_Lines[i].start, m_Text.substr(m_Lines[i].begin, end - m_Lines[i].begin)});
    }
    m_Text.clear();
    m_Lines.clear();
    return lines;
}

void CDecodeOutput::PrintPress(char key, std::uint64_t start, std::uint64_t end, double row, double col,
                               std::chrono::system_clock::time_point wall, int channel) {
    // Noted before anything is appended, so the offset takes in the time and the prefix.
    m_Lines.push_back({start, m_Text.size()});
    char text[200];
    if (!m_Style.json) {
        std::snprintf(text, sizeof text, "%.3f %c\n", static_cast<double>(start) / m_Rate, key);
        if (m_Style.timestamps) {
            m_Text += IsoTime(wall) + " ";
        }
        m_Text += Prefix(channel);
        m_Text += text;
        return;
    }
    // JSON has no infinity or NaN, so a level that is not finite becomes -200, which is also the
    // floor.
    const auto level = [](double db) { return std::isfinite(db) ? std::max(db, -200.0) : -200.0; };
    std::snprintf(text, sizeof text,
                  "{\"key\":\"%c\",\"start\":%.3f,\"end\":%.3f,\"row_dbfs\":%.1f,\"col_dbfs\":%.1f,"
                  "\"start_frame\":%" PRIu64 ",\"end_frame\":%" PRIu64,
                  key, static_cast<double>(start) / m_Rate, static_cast<double>(end) / m_Rate, level(row), level(col),
                  start, end);
    m_Text += text;
    if (m_Style.live || m_Style.timestamps) {
        m_Text += ",\"time\":\"" + IsoTime(wall) + "\"";
    }
    if (!m_Style.file.empty()) {
        m_Text += ",\"file\":";
        AppendJsonString(m_Text, m_Style.file);
    }
    if (channel > 0) {
        m_Text += ",\"channel\":" + std::to_string(channel);
    }
    m_Text += "}\n";
}

void CDecodeOutput::PrintEvent(const char* text) {
    m_Text += Prefix(m_Style.channel);
    m_Text += text;
}

void CDecodeOutput::OnTrace(std::string_view text) {
    if (!m_Style.trace) {
        return;
    }
    // One trace line may come in several pieces; only the piece that begins it gets the prefix.
    if (m_LineStart) {
        m_Text += Prefix(m_Style.channel);
    }
    m_Text.append(text);
    m_LineStart = !text.empty() && text.back() == '\n';
}
