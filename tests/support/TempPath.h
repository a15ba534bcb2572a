#pragma once
// Files of a test program run's own: the same test built for several presets, or in several
// checkouts, may run at the same time, so no two runs share a path.
#include <string>

namespace quavix::test {

// A path in a folder of this process's own below the system's temporary folder, made at the
// first call and removed with everything in it when the program ends. Any thread.
std::string TempPath(const std::string& name);

} // namespace quavix::test
