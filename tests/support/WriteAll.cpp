#include "WriteAll.h"

#include <unistd.h> // mingw-w64's too: write() on the C runtime's descriptors

namespace quavix::test {

bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace quavix::test
