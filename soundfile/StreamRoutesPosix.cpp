#include "soundfile/StreamRoutes.h"

#include "soundfile/SndFileSource.h"
#include "soundfile/StreamPump.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Bytes waiting in the pump's socket that show the stream comes faster than it is decoded.
constexpr int kPlentyQueued = 1 << 14;
// Pieces a second read from a stream that comes no faster than it is decoded.
constexpr std::uint32_t kPiecesPerSecond = 100;

// The pump's thread must outlive libsndfile's reading: the source goes first.
class CPumpedSource : public ISoundSource {
public:
    CPumpedSource(std::unique_ptr<CStreamPump> pump, int fd, std::unique_ptr<ISoundSource> source)
        : m_Pump(std::move(pump)), m_Fd(fd), m_Source(std::move(source)) {}
    ~CPumpedSource() override {
        m_Source.reset();
        ::close(m_Fd); // the pump's copy ends when it next writes
    }
    std::uint32_t Rate() const override { return m_Source->Rate(); }
    int Channels() const override { return m_Source->Channels(); }
    std::uint64_t FrameTotal() const override { return 0; }
    // libsndfile waits for every frame asked for: while the pump holds little, a few
    // milliseconds' worth are asked for, so that a live pipe's sound is decoded as it comes.
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        int queued = 0;
        if (::ioctl(m_Fd, FIONREAD, &queued) != 0 || queued < kPlentyQueued) {
            frames = std::min<std::size_t>(frames, std::max<std::size_t>(Rate() / kPiecesPerSecond, 1));
        }
        return m_Source->Read(samples, frames);
    }
    std::string Error() const override { return m_Source->Error(); }
    std::string Describe() const override { return m_Source->Describe(); }

private:
    std::unique_ptr<CStreamPump> m_Pump;
    int m_Fd;
    std::unique_ptr<ISoundSource> m_Source;
};

} // namespace

// The stream handed to libsndfile as it comes, through a pump.
std::unique_ptr<ISoundSource> OpenStreamAsItComes(std::FILE* in, std::string start, std::string& error) {
    auto pump = std::make_unique<CStreamPump>(in, std::move(start));
    const int fd = pump->TakeReadFd();
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    auto source = CSndFileSource::Open({}, fd, false, error);
    if (source == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CPumpedSource>(std::move(pump), fd, std::move(source));
}

// A temporary file, removed when closed.
std::FILE* TemporaryFile() {
    return std::tmpfile();
}

// libsndfile reads the copy through a descriptor of its own, sought back to the start.
std::unique_ptr<ISoundSource> OpenCopy(std::FILE* copy, std::string& error) {
    const int fd = std::fflush(copy) != 0 ? -1 : ::dup(fileno(copy));
    std::fclose(copy);
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        error = "cannot copy it into a temporary file";
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    return CSndFileSource::Open({}, fd, true, error);
}
