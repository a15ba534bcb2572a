/*
 * Redraws one line on standard error in place, by returning to its start with a carriage return.
 * Update limits how often that happens and remembers whether anything was shown; the destructor
 * then overwrites the line with blanks.
 */
#include "ProgressLine.h"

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

CProgressLine::CProgressLine(std::string name, std::uint64_t total, std::uint32_t rate)
    : m_Name(std::move(name)), m_Total(total), m_Rate(rate), m_Terminal(QUAVIX_ISATTY(2) != 0),
      m_Start(std::chrono::steady_clock::now()), m_Last(m_Start) {}

CProgressLine::~CProgressLine() {
    if (m_Shown) {
        // Besides the name, the line has 27 fixed or percentage characters at 100 %, so 40 blanks
        // leave 13 for the seconds.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_Name.size()) + 40, "");
        std::fflush(stderr);
    }
}

void CProgressLine::Update(std::uint64_t bytes, std::uint64_t frames) {
    if (!m_Terminal) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // m_Last begins equal to m_Start, so the first line waits for the longer limit of 500 ms,
    // later ones for 200 ms since the last.
    if (now - m_Start < kFirstAfter || now - m_Last < kEvery) {
        return;
    }
    m_Last = now;
    m_Shown = true;
    const double seconds = static_cast<double>(frames) / m_Rate;
    // An unknown total is 0 and must not be divided by.
    if (m_Total > 0) {
        std::fprintf(stderr, "\rquavix-decode: %s: %3d %% (%.1f s)", m_Name.c_str(),
                     static_cast<int>(100.0 * static_cast<double>(bytes) / static_cast<double>(m_Total)),
                     seconds);
    } else {
        std::fprintf(stderr, "\rquavix-decode: %s: %.1f s", m_Name.c_str(), seconds);
    }
    std::fflush(stderr);
}
