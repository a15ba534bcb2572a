#include "ToolProgram.h"

#include <cstdlib>

namespace quavix::test {

std::string ToolProgram(const std::string& name) {
    const char* dir = std::getenv("QUAVIX_BIN_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

} // namespace quavix::test
