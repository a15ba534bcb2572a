#pragma once
// A file as libsndfile's virtual I/O reads it, with the four bytes at each of a few places
// shown as 0xFFFFFFFF: a WAV whose RIFF or "data" size is 0 read as one whose sizes are unknown,
// to the end of the file (where the WAV chunk rules say those sizes lie).
//
// Threads: one thread at a time, the one reading through libsndfile.
#include "soundfile/SndFileApi.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CSndFileMended {
public:
    // The file at path with the sizes at sizesAt shown unknown; null when it cannot be read.
    static std::unique_ptr<CSndFileMended> Open(const std::string& path, std::vector<std::uint64_t> sizesAt);
    // A file already open for reading, shown as it is (closed with the object; null on failure,
    // file closed).
    static std::unique_ptr<CSndFileMended> Take(std::FILE* file);
    ~CSndFileMended();
    CSndFileMended(const CSndFileMended&) = delete;
    CSndFileMended& operator=(const CSndFileMended&) = delete;

    // The callbacks for sf_open_virtual, whose user data is the object.
    static SF_VIRTUAL_IO* Io();

private:
    CSndFileMended() = default;
    static sf_count_t Length(void* self);
    static sf_count_t Tell(void* self);
    static sf_count_t Seek(sf_count_t offset, int whence, void* self);
    static sf_count_t Read(void* to, sf_count_t count, void* self);
    static sf_count_t Write(const void*, sf_count_t, void*);

    std::FILE* m_File = nullptr;
    sf_count_t m_Length = 0;
    sf_count_t m_Position = 0;
    std::vector<std::uint64_t> m_SizesAt;
};
