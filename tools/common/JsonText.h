#pragma once
// The pieces of the tools' JSON lines that need care: strings from outside (file names)
// and the wall-clock time. Any thread; no shared state.
#include <chrono>
#include <string>
#include <string_view>

// Appends text as a JSON string, quotes included: quote, backslash and control characters
// escaped, valid UTF-8 kept, every byte that is not part of valid UTF-8 as U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
// ISO 8601 local time with milliseconds and the zone, e.g. 2026-01-31T14:05:09.136+01:00.
std::string IsoTime(std::chrono::system_clock::time_point when);
