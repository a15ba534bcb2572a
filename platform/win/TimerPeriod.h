#pragma once
// The system timer's resolution requests (winmm), behind names of their own: the project's
// timeBeginPeriod/timeEndPeriod (platform/Sync.h) forward here, and this header keeps
// <windows.h> away from the files that include theirs. Windows only. Any thread.
#include <cstdint>

namespace winsys {
void BeginTimerPeriod(std::uint32_t ms);
void EndTimerPeriod(std::uint32_t ms);
} // namespace winsys
