#include "soundfile/StreamPump.h"

#include "platform/riff/WaveChunks.h"
#include "soundfile/ReadSome.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
constexpr std::size_t kBlock = 1 << 16;

bool SendAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL); // a reader gone is no signal
        if (sent <= 0) {
            return false;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}
#endif
} // namespace

bool MarkStreamedWavSizes(unsigned char* b, std::size_t count) {
    mmio::CWaveChunks chunks;
    switch (chunks.Scan(b, count)) {
    case mmio::CWaveChunks::State::More:
        return false;
    case mmio::CWaveChunks::State::Ready:
        chunks.MarkZeroSizesUnknown(b, count);
        return true;
    default:
        return true; // no WAV these rules read: libsndfile judges it as it comes
    }
}

#ifndef _WIN32
CStreamPump::CStreamPump(std::FILE* in, std::string start) : m_In(in), m_Start(std::move(start)) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return;
    }
    m_Read = fds[0];
    m_Write = fds[1];
    m_Thread = std::thread([this] { Copy(); });
}

CStreamPump::~CStreamPump() {
    if (m_Read >= 0) {
        close(m_Read);
    }
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

int CStreamPump::TakeReadFd() {
    const int fd = m_Read;
    m_Read = -1;
    return fd;
}

// Waits for the stream or for the reading side to go, whichever comes first: an early end (an
// error, the output gone) closes the reading side, and the copy must not then wait for the next
// byte of an idle pipe before its thread can be joined. A closed peer shows on the writing side
// as a hang-up, which poll reports whatever was asked for.
std::size_t CStreamPump::ReadWhileWanted(unsigned char* buffer, std::size_t bytes, bool& failed) {
    const int fd = fileno(m_In);
    if (fd >= 0) { // a stream without a descriptor (fmemopen) never waits
        pollfd watched[2] = {{fd, POLLIN, 0}, {m_Write, 0, 0}};
        for (;;) {
            const int ready = poll(watched, 2, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                failed = true;
                return 0;
            }
            if (watched[1].revents != 0) {
                return 0; // nobody reads what would be copied
            }
            if (watched[0].revents != 0) {
                break;
            }
        }
    }
    return ReadSome(m_In, buffer, bytes, failed);
}

void CStreamPump::Copy() {
    std::vector<unsigned char> block(kBlock);
    bool failed = false;
    // The header must be whole to be mended: the first piece waits for it (or for a full
    // block, or the end); after that the stream is passed on as it comes.
    std::size_t have = std::min(m_Start.size(), block.size());
    std::memcpy(block.data(), m_Start.data(), have);
    for (bool judged = MarkStreamedWavSizes(block.data(), have); !judged && have < block.size();) {
        const std::size_t got = ReadWhileWanted(block.data() + have, block.size() - have, failed);
        if (got == 0) {
            break;
        }
        have += got;
        judged = MarkStreamedWavSizes(block.data(), have);
    }
    for (bool sent = SendAll(m_Write, block.data(), have); sent;) {
        const std::size_t got = ReadWhileWanted(block.data(), block.size(), failed);
        sent = got > 0 && SendAll(m_Write, block.data(), got);
    }
    close(m_Write);
}
#endif
