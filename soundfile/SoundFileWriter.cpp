#include "soundfile/SoundFileWriter.h"

#include "soundfile/SndFileApi.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

struct Container {
    const char* extension;
    int type;
    int native; // the encoding without --encoding
    bool chooses; // takes --encoding
};

const Container kContainers[] = {
    {".wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16, true},    {".au", SF_FORMAT_AU, SF_FORMAT_PCM_16, true},
    {".snd", SF_FORMAT_AU, SF_FORMAT_PCM_16, true},     {".aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, true},
    {".aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, true},   {".caf", SF_FORMAT_CAF, SF_FORMAT_PCM_16, true},
    {".w64", SF_FORMAT_W64, SF_FORMAT_PCM_16, true},    {".rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_16, true},
    {".flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, false}, {".ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},
    {".oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},   {".opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, false},
    {".mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false},
};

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
const Container* ContainerFor(const std::string& path, std::string& extension) {
    extension = std::filesystem::path(path).extension().string();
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
    if (encoding && !c->chooses) {
        error = std::string("--encoding: a ") + c->extension + " file has an encoding of its own";
        return 0;
    }
    const int format = c->type | (encoding ? Subformat(*encoding) : c->native);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = format;
    if (SndFile()->formatCheck(&info) == 0) {
        error = std::string("a ") + c->extension + " file cannot hold this encoding, rate or channel count";
        return 0;
    }
    return format;
}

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
        return std::string("cannot create the file: ") + SndFile()->strerror(nullptr);
    }
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    sf_count_t written = 0;
    const int sub = format & SF_FORMAT_SUBMASK;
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
        reason = std::string("cannot write the file: ") + SndFile()->strerror(file);
    }
    if (SndFile()->close(file) != 0 && reason.empty()) {
        reason = "cannot complete the file";
    }
    return reason;
}
