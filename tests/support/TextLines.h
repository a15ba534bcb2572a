#pragma once
// A program's output as lines, for tests that read what it printed.
#include <string>
#include <vector>

namespace quavix::test {

// Any thread; no lock. The lines of text without their ends; a last line without an end counts.
std::vector<std::string> Lines(const std::string& text);

} // namespace quavix::test
