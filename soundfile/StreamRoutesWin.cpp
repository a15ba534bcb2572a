#include "soundfile/StreamRoutes.h"

#include "soundfile/SndFileSource.h"
#include "soundfile/SndFileStream.h"

#include <algorithm>
#include <cstdint>

#include <io.h>
#include <windows.h>

namespace {

// Bytes waiting in the pipe that show the stream comes faster than it is decoded.
constexpr DWORD kPlentyQueued = 1 << 14;
// Pieces a second read from a stream that comes no faster than it is decoded.
constexpr std::uint32_t kPiecesPerSecond = 100;

// What a pipe holds now; as good as plenty for anything that is not a pipe (a file).
DWORD BytesWaiting(std::FILE* in) {
    DWORD waiting = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
    return PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) ? waiting : kPlentyQueued;
}

// libsndfile reads the stream through its callbacks: the source goes first.
class CStreamedSource final : public ISoundSource {
public:
    CStreamedSource(std::FILE* in, std::unique_ptr<CSndFileStream> stream, std::unique_ptr<ISoundSource> source)
        : m_In(in), m_Stream(std::move(stream)), m_Source(std::move(source)) {}
    ~CStreamedSource() override { m_Source.reset(); }
    std::uint32_t Rate() const override { return m_Source->Rate(); }
    int Channels() const override { return m_Source->Channels(); }
    std::uint64_t FrameTotal() const override { return 0; }
    // libsndfile waits for every frame asked for: while the pipe holds little, a few
    // milliseconds' worth are asked for, so that a live pipe's sound is decoded as it comes.
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        if (BytesWaiting(m_In) < kPlentyQueued) {
            frames = std::min<std::size_t>(frames, std::max<std::size_t>(Rate() / kPiecesPerSecond, 1));
        }
        return m_Source->Read(samples, frames);
    }
    std::string Error() const override { return m_Source->Error(); }
    std::string Describe() const override { return m_Source->Describe(); }

private:
    std::FILE* m_In;
    std::unique_ptr<CSndFileStream> m_Stream;
    std::unique_ptr<ISoundSource> m_Source;
};

} // namespace

// The stream handed to libsndfile as it comes, through its virtual stream callbacks: a
// descriptor may not pass to a libsndfile DLL with a C runtime of its own.
std::unique_ptr<ISoundSource> OpenStreamAsItComes(std::FILE* in, std::string start, std::string& error) {
    auto stream = std::make_unique<CSndFileStream>(in, std::move(start));
    auto source = CSndFileSource::OpenStream(*stream, error);
    if (source == nullptr) {
        return nullptr;
    }
    return std::make_unique<CStreamedSource>(in, std::move(stream), std::move(source));
}

// A temporary file in the user's temporary folder, removed when closed (the C runtime's
// tmpfile would make it in the root of the drive, where a user may not write).
std::FILE* TemporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"qvx", 0, name) == 0) {
        return nullptr;
    }
    std::FILE* file = _wfopen(name, L"w+bD");
    if (file == nullptr) {
        DeleteFileW(name);
    }
    return file;
}

// libsndfile reads the copy through callbacks too (see OpenStreamAsItComes).
std::unique_ptr<ISoundSource> OpenCopy(std::FILE* copy, std::string& error) {
    if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
        std::fclose(copy);
        error = "cannot copy it into a temporary file";
        return nullptr;
    }
    return CSndFileSource::OpenTaken(copy, error);
}
