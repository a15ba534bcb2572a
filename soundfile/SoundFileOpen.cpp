#include "soundfile/SoundFileOpen.h"

#include "platform/Utf8Path.h"
#include "platform/riff/MmioFile.h"
#include "soundfile/ReadSome.h"
#include "soundfile/SndFileSource.h"
#include "soundfile/StreamRoutes.h"
#include "soundfile/WaveFileSource.h"
#include "wavefile/ChannelLimit.h"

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

// What is wrong with the "data" size of a WAV, or empty: 0 or unknown (0xFFFFFFFF) with sound
// after it, or more than the file holds.
std::string DataSizeProblem(const mmio::CWaveChunks& chunks, std::uint64_t length) {
    const std::string present = std::to_string(chunks.SampleBytesIn(length));
    switch (chunks.ShapeIn(length)) {
    case mmio::CWaveChunks::Shape::Zero:
        return std::string(chunks.RiffSize() == 0 ? "its RIFF and data sizes are 0" : "its data size is 0") +
               "; decoded the " + present + " bytes to the end of the file";
    case mmio::CWaveChunks::Shape::Unknown:
        return "its data size is unknown (0xFFFFFFFF); decoded the " + present + " bytes to the end of the file";
    case mmio::CWaveChunks::Shape::Beyond:
        return "its data size is " + std::to_string(chunks.DataSize()) + " bytes but the file holds " + present +
               " (cut short?); decoded what is there";
    default:
        return {};
    }
}

// A plain PCM or G.711 WAV through the project's own reader: the wave-file reader where the
// sizes are right (results bit-exact with it), else the sample bytes as they lie, the same
// bytes the masker overwrites.
std::unique_ptr<ISoundSource> OpenOwnWave(const std::string& path, const mmio::CWaveChunks& chunks,
                                          std::uint64_t length) {
    if (chunks.ShapeIn(length) == mmio::CWaveChunks::Shape::Right) {
        auto file = std::make_unique<CWaveFile>();
        if (SUCCEEDED(file->Open(path.c_str(), nullptr, 1)) && file->GetFormat() != nullptr &&
            file->GetDataOffset() == chunks.DataAt() && file->GetSize() == chunks.DataSize() &&
            CWaveFileSource::Takes(*file->GetFormat())) {
            return std::make_unique<CWaveFileSource>(std::move(file));
        }
    }
    return CWaveFileSource::OpenRange(path, chunks.Format(), chunks.DataAt(), chunks.SampleBytesIn(length));
}

// A WAV as the project's own reader takes it, or with sizes of 0 mended as libsndfile reads it;
// null (and no report) for any other file, which libsndfile reads as it is. A size problem is
// said in warning. A WAV of more channels than any reader takes is refused here, whatever its
// encoding: null with the reason in error.
std::unique_ptr<ISoundSource> OpenWave(const std::string& path, std::string& warning, std::string& error) {
    mmio::CWaveChunks chunks;
    std::uint64_t length = 0;
    if (!ScanWaveFile(path, chunks, length)) {
        return nullptr;
    }
    if (const int channels = chunks.Format().nChannels; channels > kMaxChannels) {
        error = TooManyChannels(channels);
        return nullptr;
    }
    warning = DataSizeProblem(chunks, length);
    if (CWaveFileSource::Takes(chunks.Format())) {
        return OpenOwnWave(path, chunks, length);
    }
    const std::vector<std::uint64_t> zeroSizes = ZeroSizesOf(chunks, length);
    if (zeroSizes.empty()) {
        return nullptr; // libsndfile takes an unknown or too large size as far as the file goes
    }
    std::string unread; // libsndfile then tries the file as it stands, and says why not
    return CSndFileSource::OpenUnsized(path, zeroSizes, unread);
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

bool ScanWaveFile(const std::string& path, mmio::CWaveChunks& chunks, std::uint64_t& length) {
    std::error_code ec;
    length = std::filesystem::file_size(Utf8Path(path), ec);
    auto file = mmio::CMmioFile::Open(path.c_str(), mmio::kRead);
    if (ec || !file) {
        return false;
    }
    std::vector<std::uint8_t> head;
    for (;;) {
        const mmio::CWaveChunks::State state = chunks.Scan(head.data(), head.size());
        if (state != mmio::CWaveChunks::State::More) {
            return state == mmio::CWaveChunks::State::Ready;
        }
        const std::size_t have = head.size();
        head.resize(chunks.Needed());
        if (file->Read(head.data() + have, static_cast<std::uint32_t>(head.size() - have)) !=
            static_cast<std::int64_t>(head.size() - have)) {
            return false; // the file ends before its samples
        }
    }
}

std::vector<std::uint64_t> ZeroSizesOf(const mmio::CWaveChunks& chunks, std::uint64_t length) {
    std::vector<std::uint64_t> at;
    if (chunks.RiffSize() == 0) {
        at.push_back(4);
    }
    if (chunks.ShapeIn(length) == mmio::CWaveChunks::Shape::Zero) {
        at.push_back(chunks.DataSizeAt());
    }
    return at;
}

std::unique_ptr<ISoundSource> OpenSoundFile(const std::string& path, std::string& error, std::string* warning) {
    if (error = Unreadable(path); !error.empty()) {
        return nullptr;
    }
    // Only a regular file may be read twice: a FIFO goes to libsndfile alone.
    std::string problem;
    if (IsRegular(path)) {
        if (auto wave = OpenWave(path, problem, error)) {
            if (warning != nullptr) {
                *warning = problem;
            }
            return wave;
        }
        if (!error.empty()) {
            return nullptr;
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
