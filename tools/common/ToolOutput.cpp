#include "tools/common/ToolOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kUnknown = -1;
int g_WriteErrno = 0; // the errno of the first failed write, or kUnknown; the main thread's alone

// Notes a failure of the call just made (errno cleared before it) and says whether writing is
// still good. The stream's error flag counts too: a buffered write may report success for bytes
// its flush then failed to write.
bool StillGood(bool ok) {
    ok = ok && std::ferror(stdout) == 0;
    if (!ok && g_WriteErrno == 0) {
        g_WriteErrno = errno != 0 ? errno : kUnknown;
    }
    return g_WriteErrno == 0;
}

} // namespace

bool WriteOut(const void* bytes, std::size_t size) {
    if (g_WriteErrno != 0) {
        return false;
    }
    errno = 0;
    return StillGood(std::fwrite(bytes, 1, size, stdout) == size);
}

bool WriteOut(std::string_view text) {
    return !OutputFailed() && (text.empty() || WriteOut(text.data(), text.size()));
}

bool WriteOut(std::string& text, bool flush) {
    const bool written = WriteOut(std::string_view(text));
    text.clear();
    return written && (!flush || FlushOut());
}

bool FlushOut() {
    errno = 0;
    return StillGood(std::fflush(stdout) == 0);
}

bool OutputFailed() {
    return g_WriteErrno != 0;
}

int FinishOutput(const char* tool, int status) {
    FlushOut();
    if (g_WriteErrno == 0 || g_WriteErrno == EPIPE || status != 0) {
        return status;
    }
    std::fprintf(stderr, "%s: standard output: %s\n", tool,
                 g_WriteErrno == kUnknown ? "write error" : std::strerror(g_WriteErrno));
    return 2;
}
