#include "tools/common/ToolOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int g_WriteErrno = 0; // the errno of the first failed write; the main thread's alone

bool Failed(bool ok) {
    if (!ok && g_WriteErrno == 0) {
        g_WriteErrno = errno != 0 ? errno : EIO;
    }
    return g_WriteErrno == 0;
}

} // namespace

bool WriteOut(const void* bytes, std::size_t size) {
    if (g_WriteErrno != 0) {
        return false;
    }
    errno = 0;
    return Failed(std::fwrite(bytes, 1, size, stdout) == size);
}

bool WriteOut(std::string& text, bool flush) {
    const bool written = text.empty() || WriteOut(text.data(), text.size());
    text.clear();
    if (written && flush) {
        errno = 0;
        return Failed(std::fflush(stdout) == 0);
    }
    return written;
}

bool OutputFailed() {
    return g_WriteErrno != 0;
}

int FinishOutput(const char* tool, int status) {
    errno = 0;
    Failed(std::fflush(stdout) == 0 && std::ferror(stdout) == 0);
    if (g_WriteErrno == 0 || g_WriteErrno == EPIPE || status != 0) {
        return status;
    }
    std::fprintf(stderr, "%s: standard output: %s\n", tool, std::strerror(g_WriteErrno));
    return 2;
}
