/*
 * Produces the two kinds of text that the JSON lines need: quoted strings and local times with
 * their UTC offset. AppendJsonString copies text byte by byte, asking Utf8Length about each byte
 * from 0x80 up, so its output is valid UTF-8 if out was before. IsoTime splits the instant into
 * seconds and milliseconds, and gets the offset by comparing the local calendar fields with the
 * instant itself.
 */
#include "JsonText.h"

#include <cstdio>
#include <ctime>

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only begin overlong two-byte forms, so they are left out, and the overlong
    // test below needs no case for n == 2.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // E0 80 80 decodes to 0 and is refused as overlong; F4 90 80 80 decodes to 0x110000, just past
    // the last code point.
    const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : n;
}

} // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80) {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                // Only one byte is skipped, so valid text right after it survives: C3 followed by
                // "A" gives the replacement and then "A".
                out += "\\ufffd";
                ++i;
                continue;
            }
            out.append(text.substr(i, n));
            i += n;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

namespace {

// Minutes east of UTC of the local time for the given instant: the local calendar fields read
// as if they were UTC, less the instant. strftime's %z is no help: the Windows C runtime
// prints a zone name there.
long UtcOffsetMinutes(const std::tm& local, std::time_t seconds) {
    using namespace std::chrono;
    // tm_year counts from 1900 and tm_mon from 0. Local 14:30 at the instant 12:30 UTC gives 120
    // minutes.
    const sys_days day = year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
    const sys_seconds asUtc = day + hours{local.tm_hour} + minutes{local.tm_min} + std::chrono::seconds{local.tm_sec};
    return static_cast<long>((asUtc.time_since_epoch().count() - static_cast<long long>(seconds)) / 60);
}

} // namespace

std::string IsoTime(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Division rounds toward zero, so times before 1970 need a step down: -1 ms becomes second -1
    // with 999 ms, while -1000 ms is exactly second -1.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = UtcOffsetMinutes(local, seconds);
    // The sign is printed separately, so hours and minutes come from the size: -210 gives
    // "-03:30".
    const long size = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, static_cast<int>((ms % 1000 + 1000) % 1000),
                  offset < 0 ? '-' : '+', size / 60, size % 60);
    return text;
}
