#include "soundfile/SndFileStream.h"

#include "soundfile/ReadSome.h"
#include "soundfile/StreamPump.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A streamed WAV's header must be whole to be mended: the first bytes kept wait for it, up to
// this many (or the end of the stream).
constexpr std::size_t kFirstBlock = 1 << 16;

// A stream's length is not known: as long as a file can be.
constexpr sf_count_t kUnknownLength = std::numeric_limits<sf_count_t>::max();

CSndFileStream& Of(void* user) {
    return *static_cast<CSndFileStream*>(user);
}

} // namespace

CSndFileStream::CSndFileStream(std::FILE* in, std::string start) : m_In(in), m_Start(std::move(start)) {}

SF_VIRTUAL_IO* CSndFileStream::Callbacks() {
    static SF_VIRTUAL_IO io{
        [](void* user) { return Of(user).Length(); },
        [](sf_count_t offset, int whence, void* user) { return Of(user).Seek(offset, whence); },
        [](void* ptr, sf_count_t count, void* user) { return Of(user).Read(ptr, count); },
        nullptr, // read only
        [](void* user) { return Of(user).Tell(); },
    };
    return &io;
}

sf_count_t CSndFileStream::Length() const {
    return kUnknownLength;
}

sf_count_t CSndFileStream::Seek(sf_count_t offset, int whence) {
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<sf_count_t>(m_Position);
    } else if (whence == SEEK_END) {
        base = Length();
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if ((offset > 0 && base > kUnknownLength - offset) || base + offset < 0) {
        return -1;
    }
    m_Position = static_cast<std::uint64_t>(base + offset);
    return static_cast<sf_count_t>(m_Position);
}

void CSndFileStream::Start() {
    if (m_Started) {
        return;
    }
    m_Started = true;
    m_Kept.assign(m_Start.begin(), m_Start.end());
    m_Taken = m_Kept.size();
    m_Start.clear();
    bool judged = MarkStreamedWavSizes(m_Kept.data(), m_Kept.size());
    while (!judged && m_Kept.size() < kFirstBlock) {
        const std::size_t have = m_Kept.size();
        m_Kept.resize(kFirstBlock);
        const std::size_t got = Take(m_Kept.data() + have, kFirstBlock - have);
        m_Kept.resize(have + got);
        if (got == 0) {
            break;
        }
        judged = MarkStreamedWavSizes(m_Kept.data(), m_Kept.size());
    }
}

// Takes what the stream holds now, up to count bytes (waiting for at least one); 0 at its end.
std::size_t CSndFileStream::Take(unsigned char* to, std::size_t count) {
    const std::size_t got = m_Failed ? 0 : ReadSome(m_In, to, count, m_Failed);
    m_Taken += got;
    return got;
}

// Keeps the stream's bytes up to end, while everything taken is kept; false when the stream
// ends first.
bool CSndFileStream::KeepUpTo(std::uint64_t end) {
    while (m_Kept.size() < end) {
        const std::size_t before = m_Kept.size();
        m_Kept.resize(static_cast<std::size_t>(end));
        const std::size_t got = Take(m_Kept.data() + before, m_Kept.size() - before);
        m_Kept.resize(before + got);
        if (got == 0) {
            return false;
        }
    }
    return true;
}

sf_count_t CSndFileStream::Read(void* to, sf_count_t count) {
    Start();
    auto* out = static_cast<unsigned char*>(to);
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t left = wanted - done;
        std::size_t got = 0;
        if (m_Position < m_Kept.size()) {
            got = std::min<std::size_t>(left, m_Kept.size() - static_cast<std::size_t>(m_Position));
            std::memcpy(out + done, m_Kept.data() + m_Position, got);
        } else if (m_Taken == m_Kept.size() && m_Position + left <= kKeepLimit) {
            // Still keeping everything: keep up to the end of this read, then copy it.
            if (!KeepUpTo(m_Position + left) && m_Kept.size() <= m_Position) {
                break;
            }
            continue;
        } else if (m_Position == m_Taken) {
            got = Take(out + done, left); // past the kept bytes: straight from the stream
        } else {
            // Bytes that went by unkept, or ahead of the stream beyond what may be kept: the
            // end, for a stream that can neither go back nor read ahead of its reader.
            break;
        }
        if (got == 0) {
            break;
        }
        done += got;
        m_Position += got;
    }
    return static_cast<sf_count_t>(done);
}
