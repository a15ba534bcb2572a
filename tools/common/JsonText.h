#pragma once
// The pieces of the tools' JSON lines that need care: strings from outside (file names)
// and the wall-clock time. Any thread; no shared state.
#include <chrono>
#include <string>
#include <string_view>

// Appends text as a JSON string, quotes included: quote, backslash and control characters
// escaped, valid UTF-8 kept, every byte that is not part of valid UTF-8 as U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
// IsoTime: the wall-clock time as the dialog's saved keys write it too.
#include "platform/IsoTime.h"
