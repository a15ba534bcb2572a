#pragma once
// The report lines of quavix-redact: one per masked span, as text or JSON, without the keys
// unless asked for.
//
// Any thread; no shared state.
#include "RedactOptions.h"

#include <string>

struct ReportStyle {
    bool json = false;
    bool showKeys = false;
    bool namesFile = false; // text: the file name and a colon first
    bool namesChannel = false; // text: the channel and a colon (a span of one channel)
    std::string file;       // the input's name (JSON always names it)
};

// Appends the line of one span of a sound at rate.
void AppendSpanLine(std::string& out, const ReportStyle& style, const RedactSpan& span, std::uint32_t rate);
