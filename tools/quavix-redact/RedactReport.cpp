/*
 * Builds report lines by appending to a string the caller passes in and prints itself. Span lines
 * and file lines are made separately, and each has a JSON form that returns early, with the text
 * form below it. A file's outcome comes from its audit alone: the error is looked at first, then
 * the keys left after a check.
 */
#include "RedactReport.h"

#include "tools/common/JsonText.h"

#include <cstdio>

void AppendSpanLine(std::string& out, const ReportStyle& style, const RedactSpan& span, std::uint32_t rate) {
    char times[64];
    // The division is done in double so that fractions survive: frame 12000 at rate 8000 gives
    // 1.500. The rate must not be 0.
    const double start = static_cast<double>(span.startFrame) / rate;
    const double end = static_cast<double>(span.endFrame) / rate;
    if (style.json) {
        out += "{\"file\":";
        AppendJsonString(out, style.file);
        std::snprintf(times, sizeof times, ",\"channel\":%d,\"start\":%.3f,\"end\":%.3f", span.channel, start, end);
        out += times;
        // The seconds are rounded to milliseconds, which at rate 8000 span 8 frames each; the
        // frame numbers keep the exact bounds.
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
    // In text, channel 0 or below gets no prefix even when channels are named; JSON writes the
    // number as it is.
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

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// An error outranks keys left. An unset keysLeft counts as 0, so a file that was not checked is
// also "ok".
const char* Status(const FileAudit& audit) {
    return !audit.error.empty() ? "error" : audit.keysLeft.value_or(0) > 0 ? "keys_left" : "ok";
}

// The fields quavix-decode's file object has first, then the masker's own.
void AppendJsonFileLine(std::string& out, const FileAudit& audit) {
    out += "{\"type\":\"file\",\"file\":";
    AppendJsonString(out, audit.in);
    out += ",\"keys\":" + std::to_string(audit.keys) + ",\"status\":\"" + Status(audit) + "\",\"error\":";
    if (audit.error.empty()) {
        out += "null";
    } else {
        AppendJsonString(out, audit.error);
    }
    out += ",\"out\":";
    AppendJsonString(out, audit.out);
    out += ",\"spans\":" + std::to_string(audit.spans) + ",\"suspects\":" + std::to_string(audit.suspects);
    // Left out when no check ran, so a reader can tell "0 left" from "not checked".
    if (audit.keysLeft) {
        out += ",\"keys_left\":" + std::to_string(*audit.keysLeft);
    }
    out += "}\n";
}

} // namespace

void AppendFileLine(std::string& out, bool json, const FileAudit& audit) {
    if (json) {
        AppendJsonFileLine(out, audit);
        return;
    }
    out += audit.in + ": ";
    if (!audit.error.empty()) {
        out += audit.written ? "failed, written to " + audit.out + "\n" : std::string("failed, nothing written\n");
        return;
    }
    out += Count(audit.spans, "span", "spans") + " masked, " + Count(audit.suspects, "suspect span", "suspect spans") +
           ", written to " + audit.out;
    if (audit.keysLeft) {
        out += *audit.keysLeft == 0 ? ", checked: no key left" : ", checked: " + Count(*audit.keysLeft, "key", "keys") + " left";
    }
    out += "\n";
}
