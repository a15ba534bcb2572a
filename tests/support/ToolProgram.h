#pragma once
// Where the end-to-end tests of the command-line tools find the programs under test.
#include <string>

namespace quavix::test {

// Any thread; no lock. The path of the build's program name: in the folder QUAVIX_BIN_DIR names
// (set by the build for these tests), else in the current one; on Windows with its .exe.
std::string ToolProgram(const std::string& name);

} // namespace quavix::test
