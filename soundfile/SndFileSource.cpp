/*
 * Reads any sound libsndfile can decode as 16-bit samples. The ways to open (path, descriptor,
 * stream, mended or taken file) differ only in how they get a handle; all pass it to Opened, which
 * checks it and builds the object. Read then goes by the encoding through floats or 32-bit
 * integers, and Finish counts the frames and decides at the end whether the sound ended well.
 * SndFile() must be checked before anything else here runs, as the code after that calls through
 * its table.
 */
#include "soundfile/SndFileSource.h"

#include "platform/Utf8Path.h"
#include "soundfile/SampleScale.h"
#include "soundfile/SndFileApi.h"
#include "soundfile/SndFileMended.h"
#include "soundfile/SndFileStream.h"
#include "wavefile/ChannelLimit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Frames a stream may announce when it does not know its length.
constexpr long long kUnknownLength = std::numeric_limits<int>::max();

std::int16_t RoundFloat(float v) {
    return FloatToSample16(static_cast<double>(v));
}

// True for encodings whose samples are floats in the file or come out of a lossy decoder. These
// are read as floats, so that FloatToSample16 does the rounding and clipping; the rest are read as
// integers.
bool FloatEncoding(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// "FLAC, 16 bit" style names from libsndfile's own tables.
std::string FormatName(int format) {
    // The same command names both halves of a format, container and encoding, each looked up by
    // its own masked value. It needs no open file, hence the null handle, and a value the library
    // does not know shows as "?".
    auto name = [](int command, int value) -> std::string {
        SF_FORMAT_INFO info{};
        info.format = value;
        return SndFile()->command(nullptr, command, &info, sizeof info) == 0 && info.name != nullptr ? info.name
                                                                                            : "?";
    };
    return name(SFC_GET_FORMAT_INFO, format & SF_FORMAT_TYPEMASK) + ", " +
           name(SFC_GET_FORMAT_INFO, format & SF_FORMAT_SUBMASK);
}

// A failed open leaves its reason in libsndfile's one global slot: opens are taken one at a
// time, so that each reads its own reason.
std::mutex& OpenLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::unique_ptr<CSndFileSource> CSndFileSource::Open(const std::string& path, int fd, bool closeFd,
                                                     std::string& error) {
    if (SndFile() == nullptr) {
        error = SndFileMissing();
        return nullptr;
    }
    // Held until Opened has returned, because the reason for a failed open is read there.
    std::lock_guard<std::mutex> guard(OpenLock());
    SF_INFO info{};
    // An empty path selects the descriptor; closeFd then says whether libsndfile closes it along
    // with the handle.
    SNDFILE* file = path.empty() ? SndFile()->openFd(fd, SFM_READ, &info, closeFd ? SF_TRUE : SF_FALSE)
                                 : SndFileOpenPath(path, SFM_READ, &info);
    return Opened(file, info, error);
}

std::unique_ptr<CSndFileSource> CSndFileSource::OpenStream(CSndFileStream& stream, std::string& error) {
    if (SndFile() == nullptr) {
        error = SndFileMissing();
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(OpenLock());
    SF_INFO info{};
    // libsndfile keeps the address of stream and calls back through it on each read, so stream
    // must outlive the source returned.
    SNDFILE* file = SndFile()->openVirtual(CSndFileStream::Callbacks(), SFM_READ, &info, &stream);
    // libsndfile calls every virtual stream seekable; this one has no length to check the end against.
    info.seekable = SF_FALSE;
    return Opened(file, info, error);
}

std::unique_ptr<CSndFileSource> CSndFileSource::OpenUnsized(const std::string& path,
                                                            const std::vector<std::uint64_t>& sizesAt,
                                                            std::string& error) {
    auto mended = CSndFileMended::Open(path, sizesAt);
    if (mended == nullptr) {
        error = "cannot read it";
        return nullptr;
    }
    return OpenMended(std::move(mended), error);
}

std::unique_ptr<CSndFileSource> CSndFileSource::OpenTaken(std::FILE* file, std::string& error) {
    auto mended = CSndFileMended::Take(file);
    if (mended == nullptr) {
        error = "cannot read it";
        return nullptr;
    }
    return OpenMended(std::move(mended), error);
}

std::unique_ptr<CSndFileSource> CSndFileSource::OpenMended(std::unique_ptr<CSndFileMended> mended,
                                                           std::string& error) {
    // On this return mended is destroyed, which closes its file.
    if (SndFile() == nullptr) {
        error = SndFileMissing();
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(OpenLock());
    SF_INFO info{};
    // info is passed by reference, so Opened sees what openVirtual has filled in although both
    // stand in one expression.
    auto source = Opened(SndFile()->openVirtual(CSndFileMended::Io(), SFM_READ, &info, mended.get()), info, error);
    if (source != nullptr) {
        // libsndfile holds the bare address of this object, so the source must own it for as long
        // as the handle is open. Moving the pointer does not move the object, and the address
        // stays good. If the open failed, mended closes the file on return.
        source->m_Mended = std::move(mended);
    }
    return source;
}

std::unique_ptr<CSndFileSource> CSndFileSource::Opened(SNDFILE* file, const SF_INFO& info, std::string& error) {
    if (file == nullptr) {
        // Without a handle this reads the library's global reason, so the caller must still hold
        // OpenLock.
        error = SndFile()->strerror(nullptr);
        return nullptr;
    }
    // No object owns the handle yet, so each refusal from here on has to close it itself.
    if (info.channels < 1 || info.samplerate < 1) {
        SndFile()->close(file);
        error = "no channels or no sample rate";
        return nullptr;
    }
    // libsndfile refuses more than its own limit itself; whichever build it is, no more pass here.
    if (info.channels > kMaxChannels) {
        SndFile()->close(file);
        error = TooManyChannels(info.channels);
        return nullptr;
    }
    // A stream's header may say anything about its length: only a file that can be sought
    // has a length to check the end against.
    return std::unique_ptr<CSndFileSource>(
        new CSndFileSource(file, info.format, info.samplerate, info.channels, info.seekable ? info.frames : 0));
}

// A length of 0, or of kUnknownLength and above, is stored as m_Total = 0, which switches off the
// check for a truncated file: 48000 stays 48000, 2147483647 becomes 0.
CSndFileSource::CSndFileSource(SNDFILE* file, int format, int rate, int channels, long long frames)
    : m_File(file), m_Rate(static_cast<std::uint32_t>(rate)), m_Channels(channels),
      m_Total(frames > 0 && frames < kUnknownLength ? static_cast<std::uint64_t>(frames) : 0),
      m_Float(FloatEncoding(format)), m_Describe(FormatName(format)) {
    // Float input beyond full scale is clipped, never wrapped.
    SndFile()->command(m_File, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

CSndFileSource::~CSndFileSource() {
    // The destructor's body runs before the members go, so m_Mended is still alive should the
    // library call back while closing.
    SndFile()->close(m_File);
}

std::size_t CSndFileSource::Read(std::int16_t* samples, std::size_t frames) {
    return m_Float ? ReadFloat(samples, frames) : ReadInteger(samples, frames);
}

std::size_t CSndFileSource::ReadInteger(std::int16_t* samples, std::size_t frames) {
    // The library widens integers to the full 32 bits whatever the file's width: a 16-bit 1
    // arrives as 65536 and comes back as (65536 + 32768) >> 16 = 1.
    m_Integers.resize(frames * static_cast<std::size_t>(m_Channels));
    const sf_count_t got = SndFile()->readfInt(m_File, m_Integers.data(), static_cast<sf_count_t>(frames));
    // got counts frames, the loop samples; zero or a negative result converts nothing.
    const std::size_t count = got > 0 ? static_cast<std::size_t>(got) * static_cast<std::size_t>(m_Channels) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = Int32ToSample16(m_Integers[i]);
    }
    return Finish(got);
}

std::size_t CSndFileSource::ReadFloat(std::int16_t* samples, std::size_t frames) {
    m_Floats.resize(frames * static_cast<std::size_t>(m_Channels));
    const sf_count_t got = SndFile()->readfFloat(m_File, m_Floats.data(), static_cast<sf_count_t>(frames));
    const std::size_t count = got > 0 ? static_cast<std::size_t>(got) * static_cast<std::size_t>(m_Channels) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Full scale is 1.0, so 1.5 becomes 49150.5 and is clipped to 32767.
        samples[i] = RoundFloat(m_Floats[i]);
    }
    return Finish(got);
}

// Judges the end only when a read brings nothing. A short read counts as progress, and its cause
// shows at the next call.
std::size_t CSndFileSource::Finish(long long got) {
    if (got > 0) {
        m_Read += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    // The library's own error goes first, as it says more than the frame count. Without one, 30000
    // frames read of 48000 announced is reported as truncated, while a sound of unknown length
    // just ends.
    if (SndFile()->error(m_File) != SF_ERR_NO_ERROR) {
        m_Error = SndFile()->strerror(m_File);
    } else if (m_Total > 0 && m_Read < m_Total) {
        m_Error = "truncated: it ends after " + std::to_string(m_Read) + " of its " + std::to_string(m_Total) +
                  " frames";
    }
    return 0;
}
