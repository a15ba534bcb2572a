#include "RedactReport.h"

#include "tools/common/JsonText.h"

#include <cstdio>

void AppendSpanLine(std::string& out, const ReportStyle& style, const RedactSpan& span, std::uint32_t rate) {
    char times[64];
    const double start = static_cast<double>(span.startFrame) / rate;
    const double end = static_cast<double>(span.endFrame) / rate;
    if (style.json) {
        out += "{\"file\":";
        AppendJsonString(out, style.file);
        std::snprintf(times, sizeof times, ",\"channel\":%d,\"start\":%.3f,\"end\":%.3f", span.channel, start, end);
        out += times;
        out += ",\"start_frame\":" + std::to_string(span.startFrame) + ",\"end_frame\":" + std::to_string(span.endFrame);
        if (style.showKeys) {
            out += ",\"keys\":";
            AppendJsonString(out, span.keys);
        }
        out += "}\n";
        return;
    }
    if (style.namesFile) {
        out += style.file + ":";
    }
    if (style.namesChannel && span.channel > 0) {
        out += std::to_string(span.channel) + ":";
    }
    std::snprintf(times, sizeof times, "%.3f %.3f", start, end);
    out += times;
    if (style.showKeys) {
        out += " " + span.keys;
    }
    out += "\n";
}
