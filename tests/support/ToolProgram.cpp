/*
 * Joins folder and file name with a slash, reading the environment anew at each call without
 * checking that the program exists.
 */
#include "ToolProgram.h"

#include <cstdlib>

namespace quavix::test {

std::string ToolProgram(const std::string& name) {
    const char* dir = std::getenv("QUAVIX_BIN_DIR");
#if defined(_WIN32)
    const std::string file = name + ".exe";
#else
    const std::string& file = name;
#endif
    return std::string(dir != nullptr ? dir : ".") + "/" + file;
}

} // namespace quavix::test
