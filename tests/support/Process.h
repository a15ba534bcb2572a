#pragma once
// Runs a program for end-to-end tests and collects what it wrote.
#include <string>
#include <vector>

namespace quavix::test {

struct ProcessResult {
    int status = -1; // exit status; -1 when it could not run or was killed by a signal
    std::string out; // standard output
    std::string err; // standard error
};

// Runs argv[0] (a path) with the arguments, feeding input to its standard input, with the
// extra environment entries ("NAME=value") added to this process's. Waits for it to end.
// POSIX only; elsewhere the result says that it could not run.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::string>& environment = {});

} // namespace quavix::test
