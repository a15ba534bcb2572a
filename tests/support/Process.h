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
// On Windows the status is the exit code, and the outputs come with CR LF as LF.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::string>& environment = {});

// This process's environment with the extra entries ("NAME=value") added, each replacing an entry
// of the same name. Build it before a fork, so that the child only calls what is safe there.
// POSIX only, as is Pointers.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra);
// The strings' pointers followed by a null, as exec and spawn take them. Valid while the strings
// live unchanged.
std::vector<char*> Pointers(const std::vector<std::string>& strings);

} // namespace quavix::test
