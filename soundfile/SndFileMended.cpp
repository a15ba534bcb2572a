/*
 * Serves a file to libsndfile through callbacks and changes chosen bytes on their way out, leaving
 * the file itself untouched. Open adds the places to change to what Take sets up. The position is
 * kept in the object, not in the FILE, and Read seeks to it before every read.
 */
#include "soundfile/SndFileMended.h"

#include "platform/Utf8Path.h"

#include <algorithm>

std::unique_ptr<CSndFileMended> CSndFileMended::Open(const std::string& path, std::vector<std::uint64_t> sizesAt) {
    std::FILE* file = OpenUtf8File(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    auto mended = Take(file);
    if (mended != nullptr) {
        mended->m_SizesAt = std::move(sizesAt);
    }
    return mended;
}

std::unique_ptr<CSndFileMended> CSndFileMended::Take(std::FILE* file) {
    std::unique_ptr<CSndFileMended> mended(new CSndFileMended);
    // The object owns the file from here on, so each null return below closes it through the
    // destructor.
    mended->m_File = file;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return nullptr;
    }
    mended->m_Length = std::ftell(file);
    if (mended->m_Length < 0) {
        return nullptr;
    }
    return mended;
}

CSndFileMended::~CSndFileMended() {
    if (m_File != nullptr) {
        std::fclose(m_File);
    }
}

SF_VIRTUAL_IO* CSndFileMended::Io() {
    // One table serves all objects; each callback finds its own through the user data pointer.
    static SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    return &io;
}

sf_count_t CSndFileMended::Length(void* self) {
    return static_cast<CSndFileMended*>(self)->m_Length;
}

sf_count_t CSndFileMended::Tell(void* self) {
    return static_cast<CSndFileMended*>(self)->m_Position;
}

sf_count_t CSndFileMended::Seek(sf_count_t offset, int whence, void* self) {
    auto& m = *static_cast<CSndFileMended*>(self);
    const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.m_Position : m.m_Length;
    // A seek beyond either end stops at that end: in a file of 100 bytes, 10 past the end gives
    // 100.
    m.m_Position = std::clamp<sf_count_t>(from + offset, 0, m.m_Length);
    return m.m_Position;
}

sf_count_t CSndFileMended::Read(void* to, sf_count_t count, void* self) {
    auto& m = *static_cast<CSndFileMended*>(self);
    if (std::fseek(m.m_File, static_cast<long>(m.m_Position), SEEK_SET) != 0) {
        return 0;
    }
    const auto got = static_cast<sf_count_t>(std::fread(to, 1, static_cast<std::size_t>(count), m.m_File));
    for (const std::uint64_t at64 : m.m_SizesAt) {
        const auto at = static_cast<sf_count_t>(at64);
        // Only the overlap of this read with the four bytes is changed. With a size at 4, a read
        // of 6 bytes from 0 changes bytes 4 and 5, and the next read, from 6, changes 6 and 7.
        for (sf_count_t i = std::max(m.m_Position, at); i < std::min(m.m_Position + got, at + 4); ++i) {
            static_cast<unsigned char*>(to)[i - m.m_Position] = 0xFF;
        }
    }
    m.m_Position += got;
    return got;
}

sf_count_t CSndFileMended::Write(const void*, sf_count_t, void*) {
    return 0;
}
