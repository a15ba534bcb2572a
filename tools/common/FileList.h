#pragma once
// The names of a list file, as --files-from takes them.
#include <string>
#include <vector>

// Reads the names of a list file ("-": standard input), one per line (LF or CRLF), empty lines
// skipped.
// Main thread. False with the reason in error.
bool ReadFileList(const std::string& list, std::vector<std::string>& names, std::string& error);
