#pragma once
// The one line a command-line tool ends with when it fails, and the line of a warning.
#include <string>

// Main thread. Flushes standard output (so that what was printed comes first), writes
// "<tool>: <what>" on standard error and gives the exit status of a failure, 2.
int ToolFailure(const char* tool, const std::string& what);
// Main thread. Writes standard output first, then "<tool>: <where>: warning: <what>" (without
// where when it is empty) on standard error; the tool goes on.
void ToolWarning(const char* tool, const std::string& where, const std::string& what);
// Main thread. Writes standard output first, then "<tool>: <what>" on standard error: a note on
// how the input is taken; the tool goes on.
void ToolNote(const char* tool, const std::string& what);
