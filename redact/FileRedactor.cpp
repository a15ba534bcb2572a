#include "redact/FileRedactor.h"

#include "platform/FileReplacement.h"
#include "redact/SpanMasker.h"
#include "soundfile/SndFileApi.h"
#include "soundfile/SndFileMended.h"
#include "soundfile/SoundFileOpen.h"
#include "soundfile/WaveFileSource.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t kCopyFrames = 16384;
constexpr std::size_t kCopyBytes = 1 << 20; // a WAV's pieces
constexpr std::uint16_t kFormatAlaw = 6;
constexpr std::uint16_t kFormatMulaw = 7;

struct OwnWave {
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;
    int channels = 0;
    SampleCoding coding = SampleCoding::S16le;
};

// A WAV whose samples are plain 8/16-bit PCM or G.711: where they lie by the WAV chunk rules
// (to the file's end when its sizes say 0, unknown or too much), the bytes the decoder read.
bool ReadOwnWave(const std::string& path, OwnWave& wave) {
    mmio::CWaveChunks chunks;
    std::uint64_t length = 0;
    if (!ScanWaveFile(path, chunks, length) || !CWaveFileSource::Takes(chunks.Format())) {
        return false;
    }
    const WAVEFORMATEX& f = chunks.Format();
    const std::uint64_t bytes = chunks.SampleBytesIn(length);
    wave.dataOffset = chunks.DataAt();
    wave.dataSize = bytes - bytes % f.nBlockAlign;
    wave.channels = f.nChannels;
    wave.coding = f.wFormatTag == kFormatMulaw   ? SampleCoding::Mulaw
                  : f.wFormatTag == kFormatAlaw  ? SampleCoding::Alaw
                  : f.wBitsPerSample == 8        ? SampleCoding::U8
                                                 : SampleCoding::S16le;
    return true;
}

// Copies a WAV byte for byte in large pieces, with the fill over the masked samples of its data
// chunk.
std::string CopyOwnWave(const std::string& in, const std::string& out, const OwnWave& wave,
                        const FoundSpans& found, RedactFill fill) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> src(std::fopen(in.c_str(), "rb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> dst(std::fopen(out.c_str(), "wb"), std::fclose);
    if (!src || !dst) {
        return std::string("cannot open: ") + std::strerror(errno);
    }
    std::setvbuf(src.get(), nullptr, _IONBF, 0); // the pieces are large: no copy through stdio's buffer
    std::setvbuf(dst.get(), nullptr, _IONBF, 0);
    const CSpanMasker masker(wave.coding, wave.channels, fill);
    const std::size_t frameBytes = SampleBytes(wave.coding) * static_cast<std::size_t>(wave.channels);
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(1, kCopyBytes / frameBytes) * frameBytes);
    std::uint64_t at = 0; // bytes copied
    const std::uint64_t dataEnd = std::uint64_t{wave.dataOffset} + wave.dataSize;
    for (;;) {
        // Pieces that start at the data chunk's edges and hold whole frames inside it.
        std::size_t want = buffer.size();
        if (at < wave.dataOffset) {
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, wave.dataOffset - at));
        } else if (at < dataEnd) {
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, dataEnd - at));
        }
        const std::size_t got = std::fread(buffer.data(), 1, want, src.get());
        if (got == 0) {
            break;
        }
        if (at >= wave.dataOffset && at < dataEnd) {
            const std::uint64_t frame = (at - wave.dataOffset) / frameBytes;
            masker.Apply(buffer.data(), frame, got / frameBytes, found.masks);
        }
        if (std::fwrite(buffer.data(), 1, got, dst.get()) != got) {
            return std::string("cannot write: ") + std::strerror(errno);
        }
        at += got;
    }
    if (std::ferror(src.get()) != 0) {
        return "read error";
    }
    if (std::fclose(dst.release()) != 0) {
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
std::mutex& OpenLock() {
    static std::mutex lock;
    return lock;
}

SNDFILE* OpenSnd(const std::string& path, int mode, SF_INFO& info, std::string* error) {
    std::lock_guard<std::mutex> guard(OpenLock());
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

// IN as the decoder reads it: a WAV whose sizes read 0 with them shown unknown (mended holds
// that view while the file is read), anything else as it is.
SNDFILE* OpenInput(const std::string& in, SF_INFO& info, std::unique_ptr<CSndFileMended>& mended,
                   std::string& reason) {
    mmio::CWaveChunks chunks;
    std::uint64_t length = 0;
    if (ScanWaveFile(in, chunks, length)) {
        if (std::vector<std::uint64_t> zeroSizes = ZeroSizesOf(chunks, length); !zeroSizes.empty()) {
            mended = CSndFileMended::Open(in, std::move(zeroSizes));
            if (mended == nullptr) {
                reason = "cannot read it";
                return nullptr;
            }
            std::lock_guard<std::mutex> guard(OpenLock());
            SNDFILE* file = SndFile()->openVirtual(CSndFileMended::Io(), SFM_READ, &info, mended.get());
            if (file == nullptr) {
                reason = SndFile()->strerror(nullptr);
            }
            return file;
        }
    }
    return OpenSnd(in, SFM_READ, info, &reason);
}

// Copies through libsndfile, writing format (IN's own, or the one OUT asks for).
std::string CopySndFile(const std::string& in, const std::string& out, int format, const FoundSpans& found,
                        RedactFill fill) {
    std::unique_ptr<CSndFileMended> mended; // outlives files
    SndFiles files;
    SF_INFO inInfo{};
    std::string reason;
    files.in = OpenInput(in, inInfo, mended, reason);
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
    KeepSoundFileProperties(in, files.in, inInfo.format, files.out, outInfo.format, inInfo.samplerate);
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
    // The name's own file is replaced (a symbolic link stays a link, and the kind of file
    // written is the kind its target is); in place, a file with another hard link is refused:
    // its other name would keep every key.
    CFileReplacement replacement(out, FileReplacementRules{request.inPlace, in});
    if (!replacement.Error().empty()) {
        return replacement.Error();
    }
    const std::string& target = replacement.Target();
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
    const bool patch = ReadOwnWave(in, wave) && KeepsWav(target, request);
    int format = 0;
    if (!patch) {
        if (SndFile() == nullptr) {
            return SndFileMissing();
        }
        if (format = OutputFormat(in, target, request, found, error); format < 0) {
            return error;
        }
    }
    error = patch ? CopyOwnWave(in, replacement.TempPath(), wave, found, request.settings.fill)
                  : CopySndFile(in, replacement.TempPath(), format, found, request.settings.fill);
    if (!error.empty()) {
        return error;
    }
    return replacement.Commit();
}
