#pragma once
// A headed stream (standard input) handed to libsndfile as a virtual stream: libsndfile reads
// it through these callbacks, in this program's own C runtime, so no descriptor has to pass
// between runtimes (on Windows a libsndfile DLL may have a C runtime of its own).
//
// libsndfile takes a virtual stream for a seekable file: its WAV reader seeks past the samples
// to look for chunks after them, then back. So the first bytes are kept (up to kKeepLimit) for
// those seeks back; a read beyond the kept bytes that is not the stream's next byte finds the
// end, as in a file that ends there, and never reads the stream ahead. The sizes of a streamed
// WAV are mended on the way in (MarkStreamedWavSizes). The stream is read as it comes
// (ReadSome), so a live pipe's sound is decoded while the pipe stays open.
//
// Threads: one thread at a time (the one that reads the source); no lock.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CSndFileStream {
public:
    // Bytes at the start of the stream kept for seeks back.
    static constexpr std::size_t kKeepLimit = 1 << 20;

    // Reads in (not closed; see ReadSome) after the bytes already taken from it (start).
    explicit CSndFileStream(std::FILE* in, std::string start = {});
    CSndFileStream(const CSndFileStream&) = delete;
    CSndFileStream& operator=(const CSndFileStream&) = delete;

    // The callbacks for sf_open_virtual, whose user data is this stream.
    static SF_VIRTUAL_IO* Callbacks();

    sf_count_t Length() const;
    sf_count_t Seek(sf_count_t offset, int whence);
    sf_count_t Read(void* to, sf_count_t count);
    sf_count_t Tell() const { return static_cast<sf_count_t>(m_Position); }

private:
    void Start();
    std::size_t Take(unsigned char* to, std::size_t count);
    bool KeepUpTo(std::uint64_t end);

    std::FILE* m_In;
    std::string m_Start;
    std::vector<unsigned char> m_Kept; // the stream's bytes from 0
    std::uint64_t m_Taken = 0;         // bytes taken from the stream
    std::uint64_t m_Position = 0;      // where libsndfile reads next
    bool m_Started = false;
    bool m_Failed = false;
};
