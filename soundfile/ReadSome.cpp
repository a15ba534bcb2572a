/*
 * Goes past the C stream to its descriptor, whose read returns as soon as some bytes are there,
 * and uses fread only where there is no descriptor.
 */
#include "soundfile/ReadSome.h"

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

std::size_t ReadSome(std::FILE* in, void* buffer, std::size_t bytes, bool& failed) {
    const int fd = fileno(in);
    if (fd < 0) {
        const std::size_t got = std::fread(buffer, 1, bytes, in);
        failed = failed || std::ferror(in) != 0;
        return got;
    }
    for (;;) {
#if defined(_WIN32)
        const int got = _read(fd, buffer, static_cast<unsigned>(bytes));
#else
        const ssize_t got = ::read(fd, buffer, bytes);
#endif
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        // A signal that interrupts the wait is not a failure; the read is tried again.
        if (errno != EINTR) {
            failed = true;
            return 0;
        }
    }
}
