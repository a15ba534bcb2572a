#pragma once
// The one line a command-line tool ends with when it fails.
#include <string>

// Main thread. Flushes standard output (so that what was printed comes first), writes
// "<tool>: <what>" on standard error and gives the exit status of a failure, 2.
int ToolFailure(const char* tool, const std::string& what);
