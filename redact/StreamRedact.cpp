/*
 * Pumps bytes from one descriptor to the other through the redactor. With a WAV, the header is
 * parsed, its rate checked and its bytes passed on before any sample is taken. Then each read is
 * handed to the redactor, and whatever it releases goes out before the next read. At the end
 * Finish flushes the frames still held back for look-ahead.
 */
#include "redact/StreamRedact.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// An upper limit only: read returns what is there, and the redactor holds back a frame cut in two
// until its rest arrives.
constexpr std::size_t kReadBytes = 1 << 14;

// Returns 0 both at the end of the input and on failure; only a failure sets error.
std::size_t ReadSome(int fd, std::uint8_t* buffer, std::size_t count, std::string& error) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            error = std::string("read error: ") + std::strerror(errno);
            return 0;
        }
    }
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes, std::string& error) {
    for (std::size_t done = 0; done < bytes.size();) {
        // write may take only part of the bytes, so the rest is offered again.
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            error = std::string("write error: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

std::string RedactStream(int in, int out, const std::optional<WavStreamFormat>& raw, const RedactSettings& settings,
                         const std::function<void(const RedactSpan&, std::uint32_t rate)>& onSpan) {
    std::string error;
    WavStreamFormat format;
    std::vector<std::uint8_t> pending;
    if (raw) {
        format = *raw;
    } else {
        error = ReadWavStreamHeader(
            [&](std::uint8_t* buffer, std::size_t count) { return ReadSome(in, buffer, count, error); }, pending,
            format);
        if (!error.empty()) {
            return error;
        }
        if (format.rate < 4000 || format.rate > 384000) {
            return "unsupported sample rate " + std::to_string(format.rate) + " Hz (4000 to 384000 Hz only)";
        }
        // Written only after the rate check, so a refused stream produces no output.
        if (!WriteAll(out, pending, error)) {
            return error;
        }
        pending.clear();
    }
    const std::uint32_t rate = format.rate;
    // onSpan must hold a callable, as it is called without a test. It runs inside Take and Finish,
    // before the bytes of that step are written.
    CStreamRedactor redactor(format.format, format.channels, rate, settings,
                             [&](const RedactSpan& span) { onSpan(span, rate); });
    std::vector<std::uint8_t> buffer(kReadBytes);
    while (const std::size_t got = ReadSome(in, buffer.data(), buffer.size(), error)) {
        redactor.Take(buffer.data(), got, pending);
        if (!WriteAll(out, pending, error)) {
            return error;
        }
        // Take appends to pending, so bytes left in it would be written twice.
        pending.clear();
    }
    // Kept aside because WriteAll may set error too. After a failed read the held frames are still
    // masked and written, and then the read error is returned.
    const std::string readError = error;
    redactor.Finish(pending);
    if (!WriteAll(out, pending, error)) {
        return error;
    }
    return readError;
}
