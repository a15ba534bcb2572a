/*
 * Forwards timer resolution requests to winmm; each begin needs an end with the same value.
 */
#include "platform/win/TimerPeriod.h"

#include <windows.h>

#include <timeapi.h>

namespace winsys {

void BeginTimerPeriod(std::uint32_t ms) {
    ::timeBeginPeriod(ms);
}

void EndTimerPeriod(std::uint32_t ms) {
    ::timeEndPeriod(ms);
}

} // namespace winsys
