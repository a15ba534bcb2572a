#include "redact/FileRedactor.h"

#include "redact/SpanMasker.h"
#include "soundfile/SndFileApi.h"
#include "soundfile/SoundFileOpen.h"
#include "soundfile/WaveFileSource.h"
#include "wavefile/WaveFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kCopyFrames = 16384;
constexpr std::uint16_t kFormatAlaw = 6;
constexpr std::uint16_t kFormatMulaw = 7;

// A temporary file beside path, removed again unless Keep is called.
class CTempFile {
public:
    explicit CTempFile(const std::string& beside) {
        const std::filesystem::path target(beside);
        const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
        std::string pattern = (dir / ("." + target.filename().string() + ".redact-XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            m_Path = pattern;
        } else {
            m_Error = std::string("cannot create a file beside the output: ") + std::strerror(errno);
        }
    }
    ~CTempFile() {
        if (!m_Path.empty() && !m_Kept) {
            ::unlink(m_Path.c_str());
        }
    }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    const std::string& Path() const { return m_Path; }
    const std::string& Error() const { return m_Error; }
    // Gives the file IN's permissions and renames it over target.
    std::string Keep(const std::string& in, const std::string& target) {
        struct stat st {};
        if (::stat(in.c_str(), &st) == 0) {
            ::chmod(m_Path.c_str(), st.st_mode & 07777);
        }
        if (std::rename(m_Path.c_str(), target.c_str()) != 0) {
            return std::string("cannot rename the finished file to the output: ") + std::strerror(errno);
        }
        m_Kept = true;
        return {};
    }

private:
    std::string m_Path;
    std::string m_Error;
    bool m_Kept = false;
};

struct OwnWave {
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    int channels = 0;
    SampleCoding coding = SampleCoding::S16le;
};

// A WAV whose data chunk is plain 8/16-bit PCM or G.711 and lies whole in the file.
bool ReadOwnWave(const std::string& path, OwnWave& wave) {
    CWaveFile file;
    if (FAILED(file.Open(path.c_str(), nullptr, 1)) || file.GetFormat() == nullptr ||
        !CWaveFileSource::Takes(*file.GetFormat())) {
        return false;
    }
    const WAVEFORMATEX& f = *file.GetFormat();
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    if (ec || std::uintmax_t{file.GetDataOffset()} + file.GetSize() > length) {
        return false;
    }
    wave.dataOffset = file.GetDataOffset();
    wave.dataSize = file.GetSize() - file.GetSize() % f.nBlockAlign;
    wave.channels = f.nChannels;
    wave.coding = f.wFormatTag == kFormatMulaw   ? SampleCoding::Mulaw
                  : f.wFormatTag == kFormatAlaw  ? SampleCoding::Alaw
                  : f.wBitsPerSample == 8        ? SampleCoding::U8
                                                 : SampleCoding::S16le;
    return true;
}

// Copies a WAV as it is (the kernel copies, the samples never pass through here), then writes
// the fill over the masked samples of its data chunk in the copy.
std::string PatchOwnWave(const std::string& in, const std::string& out, const OwnWave& wave,
                         const FoundSpans& found, RedactFill fill) {
    std::error_code ec;
    if (!std::filesystem::copy_file(in, out, std::filesystem::copy_options::overwrite_existing, ec)) {
        return "cannot copy the input: " + ec.message();
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(out.c_str(), "r+b"), std::fclose);
    if (!file) {
        return std::string("cannot open the copy: ") + std::strerror(errno);
    }
    const CSpanMasker masker(wave.coding, wave.channels, fill);
    const std::size_t frameBytes = SampleBytes(wave.coding) * static_cast<std::size_t>(wave.channels);
    const std::uint64_t frames = wave.dataSize / frameBytes;
    std::vector<std::uint8_t> buffer;
    for (const MaskSpan& span : found.masks) {
        const std::uint64_t end = std::min(span.endFrame, frames);
        if (span.startFrame >= end) {
            continue;
        }
        const auto count = static_cast<std::size_t>(end - span.startFrame);
        buffer.resize(count * frameBytes);
        const auto offset = static_cast<long>(wave.dataOffset + span.startFrame * frameBytes);
        if (std::fseek(file.get(), offset, SEEK_SET) != 0 ||
            std::fread(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) {
            return "cannot read the copy back";
        }
        masker.Apply(buffer.data(), span.startFrame, count, {span});
        if (std::fseek(file.get(), offset, SEEK_SET) != 0 ||
            std::fwrite(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) {
            return std::string("cannot write: ") + std::strerror(errno);
        }
    }
    if (std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0) {
        return std::string("cannot write: ") + std::strerror(errno);
    }
    return {};
}

// Whether OUT keeps a plain WAV's kind: no other encoding, and no name asking for another container.
bool KeepsWav(const std::string& out, const RedactFileRequest& request) {
    if (request.encoding) {
        return false;
    }
    std::string extension = std::filesystem::path(out).extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".wav" || !HasSoundFileExtension(out);
}

// How samples travel from the input to the output: raw bytes for G.711 kept as it is, else
// values wide enough to carry every sample of the input unchanged.
SampleCoding TransferCoding(int inFormat, int outFormat) {
    const int in = inFormat & SF_FORMAT_SUBMASK;
    const int out = outFormat & SF_FORMAT_SUBMASK;
    if (inFormat == outFormat && (in == SF_FORMAT_ULAW || in == SF_FORMAT_ALAW)) {
        return in == SF_FORMAT_ULAW ? SampleCoding::Mulaw : SampleCoding::Alaw;
    }
    if (in == SF_FORMAT_DOUBLE) {
        return SampleCoding::Double;
    }
    const bool intIn = in <= SF_FORMAT_PCM_U8 || in == SF_FORMAT_ULAW || in == SF_FORMAT_ALAW;
    const bool intOut = out <= SF_FORMAT_PCM_U8 || out == SF_FORMAT_ULAW || out == SF_FORMAT_ALAW;
    return intIn && intOut ? SampleCoding::Int32 : SampleCoding::Float;
}

// libsndfile keeps the reason of a failed open in one global slot: opens are taken one at a time,
// so that each reads its own reason when files are redacted on several threads.
SNDFILE* OpenSnd(const std::string& path, int mode, SF_INFO& info, std::string* error) {
    static std::mutex openLock;
    std::lock_guard<std::mutex> guard(openLock);
    SNDFILE* file = SndFile()->open(path.c_str(), mode, &info);
    if (file == nullptr && error != nullptr) {
        *error = SndFile()->strerror(nullptr);
    }
    return file;
}

struct SndFiles {
    SNDFILE* in = nullptr;
    SNDFILE* out = nullptr;
    ~SndFiles() {
        if (in != nullptr) {
            SndFile()->close(in);
        }
        if (out != nullptr) {
            SndFile()->close(out);
        }
    }
};

sf_count_t Transfer(SNDFILE* file, SampleCoding coding, std::uint8_t* data, sf_count_t frames, int channels,
                    bool write) {
    const CSndFileApi& api = *SndFile();
    switch (coding) {
    case SampleCoding::Mulaw:
    case SampleCoding::Alaw: {
        const sf_count_t bytes = frames * channels;
        const sf_count_t done = write ? api.writeRaw(file, data, bytes) : api.readRaw(file, data, bytes);
        return done / channels;
    }
    case SampleCoding::Int32:
        return write ? api.writefInt(file, reinterpret_cast<int*>(data), frames)
                     : api.readfInt(file, reinterpret_cast<int*>(data), frames);
    case SampleCoding::Double:
        return write ? api.writefDouble(file, reinterpret_cast<double*>(data), frames)
                     : api.readfDouble(file, reinterpret_cast<double*>(data), frames);
    default:
        return write ? api.writefFloat(file, reinterpret_cast<float*>(data), frames)
                     : api.readfFloat(file, reinterpret_cast<float*>(data), frames);
    }
}

// Copies through libsndfile, writing format (IN's own, or the one OUT asks for).
std::string CopySndFile(const std::string& in, const std::string& out, int format, const FoundSpans& found,
                        RedactFill fill) {
    SndFiles files;
    SF_INFO inInfo{};
    std::string reason;
    files.in = OpenSnd(in, SFM_READ, inInfo, &reason);
    if (files.in == nullptr) {
        return "cannot read: " + reason;
    }
    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = format != 0 ? format : inInfo.format;
    files.out = OpenSnd(out, SFM_WRITE, outInfo, &reason);
    if (files.out == nullptr) {
        return "cannot write this format: " + reason;
    }
    const SampleCoding coding = TransferCoding(inInfo.format, outInfo.format);
    const CSpanMasker masker(coding, inInfo.channels, fill);
    std::vector<std::uint8_t> buffer(kCopyFrames * SampleBytes(coding) * static_cast<std::size_t>(inInfo.channels));
    std::uint64_t frame = 0;
    while (const sf_count_t got = Transfer(files.in, coding, buffer.data(), kCopyFrames, inInfo.channels, false)) {
        if (got < 0) {
            break;
        }
        masker.Apply(buffer.data(), frame, static_cast<std::size_t>(got), found.masks);
        if (Transfer(files.out, coding, buffer.data(), got, inInfo.channels, true) != got) {
            return std::string("cannot write: ") + SndFile()->strerror(files.out);
        }
        frame += static_cast<std::uint64_t>(got);
    }
    if (SndFile()->error(files.in) != SF_ERR_NO_ERROR) {
        return std::string("read error: ") + SndFile()->strerror(files.in);
    }
    const int closed = SndFile()->close(files.out);
    files.out = nullptr;
    return closed == 0 ? std::string() : std::string("cannot complete the output file");
}

// The libsndfile format of IN (0 when libsndfile cannot read it).
int FormatOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = OpenSnd(path, SFM_READ, info, nullptr);
    if (file == nullptr) {
        return 0;
    }
    SndFile()->close(file);
    return info.format;
}

// The format OUT is written in: 0 for IN's own kind, else the one OUT's name or the encoding asks for.
int OutputFormat(const std::string& in, const std::string& out, const RedactFileRequest& request,
                 const FoundSpans& found, std::string& error) {
    if (!request.encoding && !HasSoundFileExtension(out)) {
        return 0;
    }
    const int inFormat = FormatOf(in);
    const int format = SoundFileFormatFor(HasSoundFileExtension(out) ? out : in, request.encoding, found.rate,
                                          found.channels, error);
    if (format == 0) {
        return -1;
    }
    const bool sameType = (format & SF_FORMAT_TYPEMASK) == (inFormat & SF_FORMAT_TYPEMASK);
    if (sameType && (!request.encoding || (format & SF_FORMAT_SUBMASK) == (inFormat & SF_FORMAT_SUBMASK))) {
        return 0;
    }
    return format;
}

} // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec) && !ec) {
        return true;
    }
    return std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec);
}

std::string RedactFile(const std::string& in, const std::string& out, const RedactFileRequest& request,
                       FoundSpans& found) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(in, ec)) {
        return std::filesystem::exists(in, ec) ? "not a regular file (streams go through '-')"
                                               : "No such file or directory";
    }
    if (!request.inPlace && SameFile(in, out)) {
        return "the output is the input file: refused (--in-place rewrites a file in place)";
    }
    std::string error;
    auto source = OpenSoundFile(in, error);
    if (source == nullptr) {
        return error;
    }
    if (error = FindSpans(*source, request.settings, found); !error.empty()) {
        return error;
    }
    source.reset();
    // A plain PCM or G.711 WAV kept as it is needs no libsndfile (nor the start-up of its codecs).
    OwnWave wave;
    const bool patch = ReadOwnWave(in, wave) && KeepsWav(out, request);
    int format = 0;
    if (!patch) {
        if (SndFile() == nullptr) {
            return SndFileMissing();
        }
        if (format = OutputFormat(in, out, request, found, error); format < 0) {
            return error;
        }
    }
    CTempFile temp(out);
    if (!temp.Error().empty()) {
        return temp.Error();
    }
    error = patch ? PatchOwnWave(in, temp.Path(), wave, found, request.settings.fill)
                  : CopySndFile(in, temp.Path(), format, found, request.settings.fill);
    if (!error.empty()) {
        return error;
    }
    return temp.Keep(in, out);
}
