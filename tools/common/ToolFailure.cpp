#include "tools/common/ToolFailure.h"

#include <cstdio>

int ToolFailure(const char* tool, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", tool, what.c_str());
    return 2;
}
