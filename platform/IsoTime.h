#pragma once
// The one wall-clock format of the saved keys and of the JSON lines: ISO 8601 local time with
// milliseconds and the zone's offset written as a number, also for UTC
// (2026-01-31T14:05:09.136+01:00, 2026-07-01T09:00:00.000+00:00), so that rows from different
// zones or seasons still compare. Any thread; reads the process's time zone.
#include <chrono>
#include <string>

std::string IsoTime(std::chrono::system_clock::time_point when);
