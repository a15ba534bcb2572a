#include "platform/IsoTime.h"

#include <cstdio>
#include <ctime>

namespace {

// The zone's offset in minutes at a moment: the local broken-down time read back as if it were
// UTC, less the moment itself. strftime's "%z" is no help: some C libraries print a zone name.
long OffsetMinutes(std::time_t moment, const std::tm& local) {
    std::tm asUtc = local;
#if defined(_WIN32)
    const std::time_t localAsUtc = _mkgmtime(&asUtc);
#else
    const std::time_t localAsUtc = timegm(&asUtc);
#endif
    return static_cast<long>(localAsUtc - moment) / 60;
}

} // namespace

std::string IsoTime(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const long long milli = (ms % 1000 + 1000) % 1000;
    const auto seconds = static_cast<std::time_t>((ms - milli) / 1000);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const long offset = OffsetMinutes(seconds, local);
    const long size = offset < 0 ? -offset : offset;
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03lld%c%02ld:%02ld", date, milli, offset < 0 ? '-' : '+', size / 60,
                  size % 60);
    return text;
}
