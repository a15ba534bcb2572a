/*
 * Writes the tools' messages to standard error, flushing standard output first to keep the two in
 * order.
 */
#include "tools/common/ToolFailure.h"

#include "tools/common/ToolOutput.h"

#include <cstdio>

int ToolFailure(const char* tool, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", tool, what.c_str());
    return 2;
}

void ToolWarning(const char* tool, const std::string& where, const std::string& what) {
    // FlushOut also records a failed write, which FinishOutput can still report at the end.
    FlushOut();
    std::fprintf(stderr, "%s: %s%swarning: %s\n", tool, where.c_str(), where.empty() ? "" : ": ", what.c_str());
}

void ToolNote(const char* tool, const std::string& what) {
    FlushOut();
    std::fprintf(stderr, "%s: %s\n", tool, what.c_str());
}
