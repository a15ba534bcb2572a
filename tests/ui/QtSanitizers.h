#pragma once
// Sanitizer settings for the Qt test programs. Include in exactly one source file of a test
// program; without a sanitizer nothing calls it.
//
// Races: Qt is not built for the thread sanitizer. Its own threads (the painting thread pool,
// the test watchdog) hand memory over through futexes the sanitizer cannot see, and it then
// reports the allocations, copies and waits that Qt makes as races. Calls made from
// uninstrumented libraries are left unchecked; every access that our own code makes, on any
// thread, stays checked.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
