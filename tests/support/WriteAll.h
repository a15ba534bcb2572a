#pragma once
// Writing the whole of some bytes to a pipe, as a test feeding a program's standard input does.
#include <string>

namespace quavix::test {

// The thread that owns fd; no lock. Writes all of bytes, in as many writes as the pipe takes;
// false when a write fails (the reader gone). fd is a C runtime descriptor (on Windows too).
bool WriteAll(int fd, const std::string& bytes);

} // namespace quavix::test
