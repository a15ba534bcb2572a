#pragma once
// Every format the installed libsndfile reads: WAV in any encoding, WAVE_FORMAT_EXTENSIBLE,
// RF64, W64, AIFF, AU, CAF, FLAC, Ogg, Opus, MP3 and the rest. Samples become 16-bit thus:
// integer samples wider than 16 bits are rounded to the nearest 16-bit value (halves up) and
// clipped; float samples (float and double files, and the lossy codecs) are multiplied by
// 32767, rounded to the nearest integer and clipped to -32768..32767; G.711 decodes exactly.
//
// Threads: one thread at a time; no lock.
#include "soundfile/SoundSource.h"

#include <cstdio>
#include <memory>
#include <vector>

struct sf_private_tag;
struct SF_INFO;
class CSndFileStream;
class CSndFileMended;

class CSndFileSource : public ISoundSource {
public:
    // Opens a path, or, when path is empty, the descriptor fd (a pipe included: read in
    // order, never rewound); the descriptor is closed with the source when closeFd. Null with
    // libsndfile's reason in error when it cannot read the input.
    static std::unique_ptr<CSndFileSource> Open(const std::string& path, int fd, bool closeFd,
                                                std::string& error);
    // Opens a file at path as if the four bytes at each of sizesAt read 0xFFFFFFFF: a WAV whose
    // RIFF or "data" size is 0 read as one whose size is unknown, to the end of the file.
    static std::unique_ptr<CSndFileSource> OpenUnsized(const std::string& path,
                                                       const std::vector<std::uint64_t>& sizesAt, std::string& error);
    // Opens a file already open for reading (file, closed with the source or here on failure)
    // through libsndfile's virtual I/O, so that no descriptor passes to libsndfile.
    static std::unique_ptr<CSndFileSource> OpenTaken(std::FILE* file, std::string& error);
    // Opens a headed stream read through libsndfile's virtual stream; the stream must outlive
    // the source. Null with libsndfile's reason in error when it cannot read the input.
    static std::unique_ptr<CSndFileSource> OpenStream(CSndFileStream& stream, std::string& error);
    ~CSndFileSource() override;
    CSndFileSource(const CSndFileSource&) = delete;
    CSndFileSource& operator=(const CSndFileSource&) = delete;

    std::uint32_t Rate() const override { return m_Rate; }
    int Channels() const override { return m_Channels; }
    std::uint64_t FrameTotal() const override { return m_Total; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override;
    std::string Error() const override { return m_Error; }
    std::string Describe() const override { return m_Describe; }

private:
    static std::unique_ptr<CSndFileSource> OpenMended(std::unique_ptr<CSndFileMended> mended, std::string& error);
    static std::unique_ptr<CSndFileSource> Opened(sf_private_tag* file, const struct SF_INFO& info, std::string& error);
    CSndFileSource(sf_private_tag* file, int format, int rate, int channels, long long frames);
    std::size_t ReadInteger(std::int16_t* samples, std::size_t frames);
    std::size_t ReadFloat(std::int16_t* samples, std::size_t frames);
    std::size_t Finish(long long got);

    sf_private_tag* m_File;
    std::uint32_t m_Rate;
    int m_Channels;
    std::uint64_t m_Total;
    std::uint64_t m_Read = 0;
    bool m_Float;
    std::vector<std::int32_t> m_Integers;
    std::vector<float> m_Floats;
    std::string m_Error;
    std::string m_Describe;
    std::unique_ptr<CSndFileMended> m_Mended; // the file that libsndfile reads through OpenUnsized
};
