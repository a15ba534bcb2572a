/*
 * Turns a path's extension and an optional encoding into a libsndfile format, writes 16-bit
 * samples in that format, and carries tags and MP3 bit rate over from one open sound file to
 * another. A caller first gets a format from SoundFileFormatFor, where 0 means refused with the
 * reason in error, then hands it to WriteSoundFile, which answers with an empty string on success.
 * The property functions work on handles that are already open and rely on the library being
 * loaded, without testing for it. The bit rate is found by parsing the MP3 file's own bytes, not
 * by asking libsndfile.
 */
#include "soundfile/SoundFileWriter.h"

#include "platform/Utf8Path.h"
#include "soundfile/SndFileApi.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The extension is stored in lower case with its dot, the form ContainerFor compares against.
struct Container {
    const char* extension;
    int type;
    int native; // the encoding without --encoding
    bool chooses; // takes --encoding
};

// Ogg appears with two native encodings, so .ogg and .opus share a container type and only the
// extension picks Vorbis or Opus.
const Container kContainers[] = {
    {".wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16, true},    {".au", SF_FORMAT_AU, SF_FORMAT_PCM_16, true},
    {".snd", SF_FORMAT_AU, SF_FORMAT_PCM_16, true},     {".aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, true},
    {".aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, true},   {".caf", SF_FORMAT_CAF, SF_FORMAT_PCM_16, true},
    {".w64", SF_FORMAT_W64, SF_FORMAT_PCM_16, true},    {".rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_16, true},
    {".flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, false}, {".ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},
    {".oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},   {".opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, false},
    {".mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false},
};

// Pcm16 leaves the switch for the last return, which also gives any value outside the enumerators
// a valid subformat.
int Subformat(SoundEncoding e) {
    switch (e) {
    case SoundEncoding::Mulaw:
        return SF_FORMAT_ULAW;
    case SoundEncoding::Alaw:
        return SF_FORMAT_ALAW;
    case SoundEncoding::Float:
        return SF_FORMAT_FLOAT;
    case SoundEncoding::Pcm16:
        break;
    }
    return SF_FORMAT_PCM_16;
}

} // namespace

// The match is exact and case-sensitive: "PCM16" gives nullopt.
std::optional<SoundEncoding> SoundEncodingByName(std::string_view name) {
    if (name == "pcm16") {
        return SoundEncoding::Pcm16;
    }
    if (name == "mulaw") {
        return SoundEncoding::Mulaw;
    }
    if (name == "alaw") {
        return SoundEncoding::Alaw;
    }
    if (name == "float") {
        return SoundEncoding::Float;
    }
    return std::nullopt;
}

namespace {
// Returns the table's end, not null, when nothing matches. The lower-cased extension is filled in
// either way, so the caller can quote it in its error.
const Container* ContainerFor(const std::string& path, std::string& extension) {
    extension = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which
    // non-ASCII bytes of a path would be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find_if(std::begin(kContainers), std::end(kContainers),
                        [&](const Container& k) { return extension == k.extension; });
}
} // namespace

bool HasSoundFileExtension(const std::string& path) {
    std::string extension;
    return ContainerFor(path, extension) != std::end(kContainers);
}

int SoundFileFormatFor(const std::string& path, std::optional<SoundEncoding> encoding, std::uint32_t rate,
                       int channels, std::string& error) {
    if (SndFile() == nullptr) {
        error = SndFileMissing();
        return 0;
    }
    std::string extension;
    const Container* c = ContainerFor(path, extension);
    if (c == std::end(kContainers)) {
        error = "unknown file type '" + extension +
                "' (.wav, .flac, .ogg, .opus, .au, .aiff, .caf, .w64, .rf64"
                ", .mp3"
                ")";
        return 0;
    }
    // Refused even when the request equals the native encoding: pcm16 for a .flac is an error too.
    if (encoding && !c->chooses) {
        error = std::string("--encoding: a ") + c->extension + " file has an encoding of its own";
        return 0;
    }
    const int format = c->type | (encoding ? Subformat(*encoding) : c->native);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = format;
    // The table knows nothing of rates or channel counts, so libsndfile judges the whole
    // combination before any file is created.
    if (SndFile()->formatCheck(&info) == 0) {
        error = std::string("a ") + c->extension + " file cannot hold this encoding, rate or channel count";
        return 0;
    }
    return format;
}

// Samples are interleaved and channels must not be 0, since it divides the sample count.
std::string WriteSoundFile(const std::string& path, int format, std::uint32_t rate, int channels,
                           const std::vector<std::int16_t>& samples) {
    if (SndFile() == nullptr) {
        return SndFileMissing();
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = format;
    SNDFILE* file = SndFileOpenPath(path, SFM_WRITE, &info);
    if (file == nullptr) {
        // With no handle to ask, the null argument fetches the reason for the failed open.
        return std::string("cannot create the file: ") + SndFile()->strerror(nullptr);
    }
    // Whole frames only: 7 samples in 2 channels make 3 frames, and the last sample is not
    // written.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    sf_count_t written = 0;
    const int sub = format & SF_FORMAT_SUBMASK;
    // The comparison leans on libsndfile's numbering, where the integer PCM subformats are 1 to 5
    // and float is 6. Float, Vorbis, Opus and MP3 take the other branch.
    if (sub <= SF_FORMAT_PCM_U8 || sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW) { // integer encodings
        written = SndFile()->writefShort(file, samples.data(), frames);
    } else {
        // libsndfile stores shorts in a float file unscaled: full scale is 32767 in the
        // reader's terms, so the samples go as floats of that scale.
        std::vector<float> scaled(samples.size());
        std::transform(samples.begin(), samples.end(), scaled.begin(),
                       [](std::int16_t v) { return static_cast<float>(v) / 32767.0f; });
        written = SndFile()->writefFloat(file, scaled.data(), frames);
    }
    std::string reason;
    if (written != frames) {
        // The reason is read before the close below, after which the handle is no longer valid.
        reason = std::string("cannot write the file: ") + SndFile()->strerror(file);
    }
    // Close comes first in the condition so that it runs even after a failed write; its own
    // failure is reported only when there is no earlier reason.
    if (SndFile()->close(file) != 0 && reason.empty()) {
        reason = "cannot complete the file";
    }
    return reason;
}

// Returns how many tags the target refused. Tags absent from the source are skipped and not
// counted.
int CopySoundFileTags(SNDFILE* from, SNDFILE* to) {
    int refused = 0;
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type) {
        const char* text = SndFile()->getString(from, type);
        if (text != nullptr && SndFile()->setString(to, type, text) != 0) {
            ++refused;
        }
    }
    return refused;
}

namespace {

struct Mp3Frame {
    int kbps = 0;
    int rate = 0;
    int bytes = 0;      // the frame's length
    int samples = 0;    // per channel
    int sideInfo = 0;   // bytes between the header and a Xing header
};

// The MPEG layer III frame whose header starts at p, if it is one.
bool ReadMp3Frame(const unsigned char* p, Mp3Frame& frame) {
    // Column 0 is never used, because a bitrate index of 0 is rejected below.
    static const int kKbps[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    // Rows follow the header's version bits. Row 1 is the reserved version, rejected before its
    // zeros could become a divisor.
    static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int version = (p[1] >> 3) & 3; // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    // Needs four readable bytes at p. Besides the 11 sync bits it insists on layer III and turns
    // down reserved or free-format fields; frame stays untouched on false.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || version == 1 || ((p[1] >> 1) & 3) != 1 || bitrate == 0 ||
        bitrate == 15 || rate == 3) {
        return false;
    }
    const bool mpeg1 = version == 3;
    const bool mono = (p[3] >> 6) == 3;
    frame.kbps = kKbps[mpeg1 ? 0 : 1][bitrate];
    frame.rate = kRates[version][rate];
    frame.samples = mpeg1 ? 1152 : 576;
    // Multiplying before dividing keeps the precision: 128 kb/s at 44100 Hz gives 144 * 128000 /
    // 44100 = 417 bytes, or 418 with the padding bit.
    frame.bytes = frame.samples / 8 * frame.kbps * 1000 / frame.rate + ((p[2] >> 1) & 1);
    frame.sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return true;
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace

// Gives an empty Mp3Rate when the file cannot be opened or no frame is found in the block
// searched.
Mp3Rate Mp3BitRate(const std::string& path) {
    std::FILE* file = OpenUtf8File(path, "rb");
    if (file == nullptr) {
        return {};
    }
    std::vector<unsigned char> head(1 << 16);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::size_t at = 0;
    if (head.size() >= 10 && std::memcmp(head.data(), "ID3", 3) == 0) { // skipped: its size is in 7-bit bytes
        // Seven bits count per byte: size bytes 0, 0, 2, 1 mean 257, plus the 10-byte header makes
        // 267. A flagged footer adds 10 more.
        const std::size_t tag = 10 + (head[6] & 0x7Fu) * 2097152u + (head[7] & 0x7Fu) * 16384u +
                                (head[8] & 0x7Fu) * 128u + (head[9] & 0x7Fu) + ((head[5] & 0x10) != 0 ? 10 : 0);
        std::fseek(file, static_cast<long>(tag), SEEK_SET);
        // Grown back first, since the earlier read may have shrunk it. The new block starts after
        // the tag, so at stays 0.
        head.resize(1 << 16);
        head.resize(std::fread(head.data(), 1, head.size(), file));
    }
    std::fclose(file);
    // The first frame that another follows where its length says.
    Mp3Frame frame;
    Mp3Frame next;
    for (; at + 4 <= head.size(); ++at) {
        // Sync bits can turn up by chance in other data, hence the look at the next header. Where
        // that would lie past the block, the frame is accepted alone.
        if (ReadMp3Frame(&head[at], frame) &&
            (at + frame.bytes + 4 > head.size() || ReadMp3Frame(&head[at + frame.bytes], next))) {
            break;
        }
    }
    if (at + 4 > head.size()) {
        return {};
    }
    // A Xing header (variable rate) counts the frames and bytes of the whole; "Info" is its
    // constant-rate twin, whose frame's rate is the stream's.
    const std::size_t xing = at + 4 + frame.sideInfo;
    // Both flag bits are required, frame count (1) and byte count (2), because the average needs
    // the two fields read below.
    if (xing + 16 <= head.size() && std::memcmp(&head[xing], "Xing", 4) == 0 && (head[xing + 7] & 3) == 3) {
        const double frames = BigEndian32(&head[xing + 8]);
        const double bytes = BigEndian32(&head[xing + 12]);
        // For example, 1000 frames of 1152 samples at 44100 Hz last 26.12 s; 418000 bytes over
        // that time round to 128 kb/s.
        const double seconds = frames * frame.samples / frame.rate;
        return {seconds > 0 ? static_cast<int>(bytes * 8 / seconds / 1000 + 0.5) : frame.kbps, true};
    }
    return {frame.kbps, false};
}

// Must run before any samples are written, as libsndfile takes the compression level only until
// then. True only when both commands are accepted.
bool SetMp3BitRate(SNDFILE* file, Mp3Rate rate, int sampleRate) {
    // libsndfile's encoder maps a compression level from 0 to 1 linearly onto the bit rates of
    // the MPEG version (MPEG 1 from 32000 Hz: 320 to 32 kb/s; MPEG 2: 160 to 8; MPEG 2.5: 64
    // to 8), truncating; half a kb/s above the wanted rate lands on it.
    const double top = sampleRate >= 32000 ? 320 : sampleRate >= 16000 ? 160 : 64;
    const double bottom = sampleRate >= 32000 ? 32 : 8;
    // At 44100 Hz, 128 kb/s gives 191.5 / 288 = 0.665, which maps back to 128.5 and truncates to
    // 128. The clamp catches the top rate, where 320 would give a level just below 0.
    double level = std::clamp((top - rate.kbps - 0.5) / (top - bottom), 0.0, 1.0);
    int mode = rate.variable ? SF_BITRATE_MODE_AVERAGE : SF_BITRATE_MODE_CONSTANT;
    return SndFile()->command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE &&
           SndFile()->command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode) == SF_TRUE;
}

// Best effort: refused tags or a refused bit rate go unreported, and the output then keeps the
// encoder's settings. The bit rate is carried over only from MP3 to MP3.
void KeepSoundFileProperties(const std::string& inPath, SNDFILE* in, int inFormat, SNDFILE* out, int outFormat,
                             int sampleRate) {
    CopySoundFileTags(in, out);
    const int mpeg = SF_FORMAT_MPEG;
    if ((inFormat & SF_FORMAT_TYPEMASK) == mpeg && (outFormat & SF_FORMAT_TYPEMASK) == mpeg) {
        if (const Mp3Rate rate = Mp3BitRate(inPath); rate.kbps > 0) {
            SetMp3BitRate(out, rate, sampleRate);
        }
    }
}
