#pragma once
// The report lines of quavix-redact: one per masked span, as text or JSON, without the keys
// unless asked for; then one per file saying what became of it, so that an audit tells a file
// checked and clean from one never processed. In JSON the file's object carries
// "type":"file"; a span's object has no "type".
//
// Any thread; no shared state.
#include "RedactOptions.h"

#include <cstddef>
#include <optional>
#include <string>

struct ReportStyle {
    bool json = false;
    bool showKeys = false;
    bool namesFile = false; // text: the file name and a colon first
    bool namesChannel = false; // text: the channel and a colon (a span of one channel)
    std::string file;       // the input's name (JSON always names it)
};

// What became of one file.
struct FileAudit {
    std::string in;
    std::string out;
    std::size_t keys = 0;     // the validated presses (what the span lines report)
    std::size_t spans = 0;    // the span lines
    std::size_t suspects = 0; // further spans masked that no validated press explains
    std::optional<std::size_t> keysLeft; // --check: the keys read back from the written file
    std::string error;        // why the file failed
    bool written = false;     // OUT was written (a failed --check still wrote it)
};

// Appends the line of one span of a sound at rate.
void AppendSpanLine(std::string& out, const ReportStyle& style, const RedactSpan& span, std::uint32_t rate);
// Appends the line of one file: {"type":"file","file":…,"keys":N,"status":"ok"|"keys_left"|
// "error","error":null|"…","out":…,"spans":N,"suspects":N[,"keys_left":N]} (quavix-decode's
// file object, and more), or as text
// "IN: 2 spans masked, 0 suspect spans, written to OUT[, checked: no key left]" and
// "IN: failed, nothing written" (the reason goes to standard error).
void AppendFileLine(std::string& out, bool json, const FileAudit& audit);
