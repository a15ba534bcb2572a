#include "soundfile/SoundFileOpen.h"

#include "soundfile/SndFileSource.h"
#include "soundfile/SndFileStream.h"
#include "soundfile/StreamPump.h"
#include "soundfile/WaveFileSource.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Why a path cannot be read at all, or empty.
std::string Unreadable(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        return ec.message();
    }
    if (std::filesystem::is_directory(status)) {
        return "is a directory";
    }
    return {};
}

// Whether the data chunk of an opened WAV lies whole within the file at path. The own reader
// fails a read that runs past the end, where libsndfile reads what there is.
bool WholeDataChunk(const std::string& path, CWaveFile& file) {
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    return !ec && std::uintmax_t{file.GetDataOffset()} + std::uintmax_t{file.GetSize()} <= length;
}

// A WAV that the project's own reader takes, or null (and no report) otherwise. G.711 goes
// there only when its data is whole, so that a cut recording reads as libsndfile reads it.
std::unique_ptr<ISoundSource> OpenOwnWave(const std::string& path) {
    auto file = std::make_unique<CWaveFile>();
    if (FAILED(file->Open(path.c_str(), nullptr, 1)) || file->GetFormat() == nullptr ||
        !CWaveFileSource::Takes(*file->GetFormat())) {
        return nullptr;
    }
    if (file->GetFormat()->wFormatTag != WAVE_FORMAT_PCM && !WholeDataChunk(path, *file)) {
        return nullptr;
    }
    return std::make_unique<CWaveFileSource>(std::move(file));
}

bool IsRegular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

#ifdef _WIN32
// libsndfile reads the stream through its callbacks: the source goes first.
class CStreamedSource : public ISoundSource {
public:
    explicit CStreamedSource(std::FILE* in) : m_Stream(std::make_unique<CSndFileStream>(in)) {}
    bool Open(std::string& error) {
        m_Source = CSndFileSource::OpenStream(*m_Stream, error);
        return m_Source != nullptr;
    }
    ~CStreamedSource() override { m_Source.reset(); }
    std::uint32_t Rate() const override { return m_Source->Rate(); }
    int Channels() const override { return m_Source->Channels(); }
    std::uint64_t FrameTotal() const override { return 0; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override { return m_Source->Read(samples, frames); }
    std::string Error() const override { return m_Source->Error(); }
    std::string Describe() const override { return m_Source->Describe(); }

private:
    std::unique_ptr<CSndFileStream> m_Stream;
    std::unique_ptr<ISoundSource> m_Source;
};
#else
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
    std::size_t Read(std::int16_t* samples, std::size_t frames) override { return m_Source->Read(samples, frames); }
    std::string Error() const override { return m_Source->Error(); }
    std::string Describe() const override { return m_Source->Describe(); }

private:
    std::unique_ptr<CStreamPump> m_Pump;
    int m_Fd;
    std::unique_ptr<ISoundSource> m_Source;
};
#endif

} // namespace

std::unique_ptr<ISoundSource> OpenSoundFile(const std::string& path, std::string& error) {
    if (error = Unreadable(path); !error.empty()) {
        return nullptr;
    }
    // Only a regular file may be read twice: a FIFO goes to libsndfile alone.
    if (IsRegular(path)) {
        if (auto wave = OpenOwnWave(path)) {
            return wave;
        }
    }
    auto source = CSndFileSource::Open(path, -1, false, error);
    if (source == nullptr) {
        error = "not a sound file this build reads (" + (error.empty() ? std::string("no reason given") : error) + ")";
    }
    return source;
}

std::unique_ptr<ISoundSource> OpenSoundStream(std::FILE* in, std::string& error) {
#ifdef _WIN32
    // A descriptor may not pass to a libsndfile DLL with a C runtime of its own: it reads
    // through callbacks in this program's runtime instead.
    auto source = std::make_unique<CStreamedSource>(in);
    if (!source->Open(error)) {
        return nullptr;
    }
    return source;
#else
    auto pump = std::make_unique<CStreamPump>(in);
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
#endif
}

std::unique_ptr<ISoundSource> OpenRawStream(std::FILE* in, RawFormat format, std::uint32_t rate, int channels) {
    return std::make_unique<CRawSource>(in, format, rate, channels);
}
