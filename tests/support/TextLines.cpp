/*
 * Splits with getline at each LF: a CR stays on its line, and empty text gives no lines.
 */
#include "TextLines.h"

#include <sstream>

namespace quavix::test {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace quavix::test
