#include "soundfile/SoundFileOpen.h"

#include "platform/Utf8Path.h"
#include "soundfile/ReadSome.h"
#include "soundfile/SndFileSource.h"
#include "soundfile/StreamRoutes.h"
#include "soundfile/WaveFileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Why a path cannot be read at all, or empty.
std::string Unreadable(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(Utf8Path(path), ec);
    if (ec) {
        return ec.message();
    }
    if (std::filesystem::is_directory(status)) {
        return "is a directory";
    }
    return {};
}

// What is wrong with the "data" size of an opened WAV, or empty: 0 or unknown (0xFFFFFFFF)
// with sound after it, or more than the file holds. libsndfile reads such a file to its end.
std::string DataSizeProblem(const std::string& path, CWaveFile& file) {
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(Utf8Path(path), ec);
    const std::uintmax_t offset = file.GetDataOffset();
    if (ec || offset > length) {
        return {};
    }
    const std::uintmax_t declared = file.GetSize();
    const std::string present = std::to_string(length - offset);
    if (declared == 0 && length > offset) {
        return "its data size is 0; decoded the " + present + " bytes to the end of the file";
    }
    if (declared == 0xFFFFFFFF) {
        return "its data size is unknown (0xFFFFFFFF); decoded the " + present + " bytes to the end of the file";
    }
    if (offset + declared > length) {
        return "its data size is " + std::to_string(declared) + " bytes but the file holds " + present +
               " (cut short?); decoded what is there";
    }
    return {};
}

// A WAV as the project's own reader takes it, or a mended one as libsndfile reads it; null
// (and no report) for any other file. A size problem is said in warning.
std::unique_ptr<ISoundSource> OpenWave(const std::string& path, std::string& warning) {
    auto file = std::make_unique<CWaveFile>();
    if (FAILED(file->Open(path.c_str(), nullptr, 1)) || file->GetFormat() == nullptr) {
        return nullptr;
    }
    warning = DataSizeProblem(path, *file);
    if (warning.empty()) {
        return CWaveFileSource::Takes(*file->GetFormat()) ? std::make_unique<CWaveFileSource>(std::move(file))
                                                          : nullptr;
    }
    if (file->GetSize() != 0) {
        return nullptr; // libsndfile takes an unknown or too large size as far as the file goes
    }
    std::string error;
    return CSndFileSource::OpenUnsized(path, file->GetDataOffset() - 4, error);
}

bool IsRegular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(Utf8Path(path), ec);
}

// The containers a headed stream may be, by their first bytes; seeks: libsndfile reads it only
// from a file it can seek in.
struct StreamFormat {
    const char* magic;
    const char* name;
    bool seeks;
};
constexpr StreamFormat kStreamFormats[] = {
    {"RIFF", "WAV", false}, {"RF64", "RF64", false}, {"riff", "W64", false},  {".snd", "AU", false},
    {"FORM", "AIFF", false}, {"OggS", "Ogg", false}, {"ID3", "MP3", false},   {"fLaC", "FLAC", true},
    {"caff", "CAF", true},
};

const StreamFormat* StreamFormatOf(const std::string& start) {
    for (const StreamFormat& f : kStreamFormats) {
        if (start.rfind(f.magic, 0) == 0) {
            return &f;
        }
    }
    return nullptr;
}

// The first bytes of a stream, where a header would name its format (fewer at its end).
std::string ReadStart(std::FILE* in) {
    std::string start(4, '\0');
    bool failed = false;
    std::size_t have = 0;
    while (have < start.size()) {
        const std::size_t got = ReadSome(in, start.data() + have, start.size() - have, failed);
        if (got == 0) {
            break;
        }
        have += got;
    }
    start.resize(have);
    return start;
}

// The whole stream copied into a temporary file (removed when closed) that libsndfile reads as
// a file: for containers that it reads only where it can seek.
std::unique_ptr<ISoundSource> OpenWholeStream(std::FILE* in, std::string start, std::string& error) {
    std::FILE* copy = TemporaryFile();
    if (copy == nullptr) {
        error = std::string("no temporary file to read it into: ") + std::strerror(errno);
        return nullptr;
    }
    bool failed = std::fwrite(start.data(), 1, start.size(), copy) != start.size();
    std::vector<char> block(1 << 16);
    for (std::size_t got; !failed && (got = ReadSome(in, block.data(), block.size(), failed)) > 0;) {
        failed = std::fwrite(block.data(), 1, got, copy) != got;
    }
    if (failed) {
        std::fclose(copy);
        error = "cannot copy it into a temporary file";
        return nullptr;
    }
    return OpenCopy(copy, error);
}

} // namespace

std::unique_ptr<ISoundSource> OpenSoundFile(const std::string& path, std::string& error, std::string* warning) {
    if (error = Unreadable(path); !error.empty()) {
        return nullptr;
    }
    // Only a regular file may be read twice: a FIFO goes to libsndfile alone.
    std::string problem;
    if (IsRegular(path)) {
        if (auto wave = OpenWave(path, problem)) {
            if (warning != nullptr) {
                *warning = problem;
            }
            return wave;
        }
    }
    auto source = CSndFileSource::Open(path, -1, false, error);
    if (source == nullptr) {
        error = "not a sound file this build reads (" + (error.empty() ? std::string("no reason given") : error) + ")";
    } else if (warning != nullptr) {
        *warning = problem;
    }
    return source;
}

std::unique_ptr<ISoundSource> OpenSoundStream(std::FILE* in, std::string& error) {
    std::string start = ReadStart(in);
    const StreamFormat* format = StreamFormatOf(start);
    std::unique_ptr<ISoundSource> source =
        format != nullptr && format->seeks ? OpenWholeStream(in, std::move(start), error)
                                           : OpenStreamAsItComes(in, std::move(start), error);
    if (source != nullptr) {
        return source;
    }
    error = format != nullptr
                ? std::string("a ") + format->name + " stream that cannot be read (" + error + ")"
                : error + " (no header of a sound format: headerless samples need --rate R, with --format and --channels)";
    return nullptr;
}

std::unique_ptr<ISoundSource> OpenRawStream(std::FILE* in, RawFormat format, std::uint32_t rate, int channels,
                                            std::string& error) {
    std::string start = ReadStart(in);
    if (const StreamFormat* header = StreamFormatOf(start)) {
        error = std::string("it starts with a ") + header->name +
                " header, which --rate would read as samples: leave out --rate, --format and --channels (the "
                "stream brings its own)";
        return nullptr;
    }
    return std::make_unique<CRawSource>(in, format, rate, channels, start);
}
