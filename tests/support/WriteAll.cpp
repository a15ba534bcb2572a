#include "WriteAll.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace quavix::test {

bool WriteAll(int fd, const std::string& bytes) {
#if defined(_WIN32)
    (void)fd;
    (void)bytes;
    return false;
#else
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
#endif
}

} // namespace quavix::test
