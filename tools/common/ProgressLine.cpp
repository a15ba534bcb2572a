/*
 * Redraws one line on standard error in place, using a carriage return and padding instead of
 * terminal control codes. The caller asks Due before Show, as Show itself checks neither the
 * terminal nor the time.
 */
#include "tools/common/ProgressLine.h"

#include <algorithm>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define QUAVIX_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define QUAVIX_ISATTY(fd) isatty(fd)
#endif

namespace {
// Short input finishes before anything is shown.
constexpr auto kFirstAfter = std::chrono::milliseconds(500);
constexpr auto kEvery = std::chrono::milliseconds(200);
} // namespace

CProgressLine::CProgressLine(const char* tool)
    : m_Tool(tool), m_Terminal(QUAVIX_ISATTY(2) != 0), m_Start(std::chrono::steady_clock::now()), m_Last(m_Start) {}

CProgressLine::~CProgressLine() {
    // A width of 0 means that nothing was shown, so there is nothing to wipe.
    if (m_Width > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_Width), "");
        std::fflush(stderr);
    }
}

bool CProgressLine::Due() {
    if (!m_Terminal) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    return now - m_Start >= kFirstAfter && now - m_Last >= kEvery;
}

void CProgressLine::Show(const std::string& text) {
    m_Last = std::chrono::steady_clock::now();
    const std::string line = m_Tool + ": " + text;
    // Spaces cover what is left of a longer line: after one of 30 characters, one of 22 gets 8
    // spaces.
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(m_Width > line.size() ? m_Width - line.size() : 0),
                 "");
    m_Width = std::max(m_Width, line.size());
    std::fflush(stderr);
}
