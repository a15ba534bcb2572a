// The output writer's lines for presses found in network captures; built with the capture
// reader (QUAVIX_WITH_NETCAPTURE), whose stream names it prints.
#include "DecodeOutput.h"

#include "netcapture/CapturePress.h"
#include "platform/IsoTime.h"
#include "tools/common/JsonText.h"

#include <chrono>
#include <cstdio>

// Writes to m_Text without an entry in m_Lines, so these lines are meant for TakeText, not
// TakeLines.
void CDecodeOutput::OnCapturePress(const CCapturePress& press) {
    ++m_Presses;
    char text[160];
    if (!m_Style.json) {
        // The stream's text goes between the prefix and this piece, as in "STREAM: 1.250 5
        // [event]".
        std::snprintf(text, sizeof text, ": %.3f %c%s\n", press.start, press.key, press.event ? " [event]" : "");
        m_Text += Prefix(0);
        m_Text += press.stream.Text();
        m_Text += text;
        return;
    }
    std::snprintf(text, sizeof text, "{\"key\":\"%c\",\"start\":%.3f,\"end\":%.3f,\"row_dbfs\":%.1f,\"col_dbfs\":%.1f",
                  press.key, press.start, press.end, press.rowDbfs, press.colDbfs);
    m_Text += text;
    // The addresses are put between quotes as they are, so their text must need no JSON escaping.
    m_Text += ",\"stream\":{\"src\":\"" + press.stream.src.Text() + "\",\"dst\":\"" + press.stream.dst.Text() +
              "\",\"ssrc\":" + std::to_string(press.stream.ssrc) + "}";
    m_Text += press.event ? ",\"via\":\"event\"" : ",\"via\":\"tone\"";
    // startNs counts from the epoch of the system clock. The cast is explicit because that clock
    // may tick more coarsely than nanoseconds.
    const auto when = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(press.startNs)));
    m_Text += ",\"time\":\"" + IsoTime(when) + "\"";
    if (!m_Style.file.empty()) {
        m_Text += ",\"file\":";
        AppendJsonString(m_Text, m_Style.file);
    }
    m_Text += "}\n";
}
