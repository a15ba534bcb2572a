#pragma once
// Hands a headed stream (standard input) to libsndfile, which reads pipes in order but takes
// a streamed WAV whose sizes are 0 for an empty one: a thread copies the stream into a local
// socket that libsndfile reads, and on the way writes "unknown" (0xFFFFFFFF) over a RIFF size
// or a "data" size of 0, as a program writing to a pipe means them.
//
// Threads: constructed and destroyed on one thread; the copying thread is its own and ends
// at the end of the stream or as soon as the reading side is closed, even while the stream is
// an idle pipe (so an early end never waits for the pipe's next byte).
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>

#ifndef _WIN32 // Windows hands libsndfile a virtual stream instead (soundfile/SndFileStream.h)
class CStreamPump {
public:
    // Starts copying from in (not closed; see ReadSome) as it comes, after the bytes already
    // taken from it (start). ReadFd() is -1 when no socket could be made.
    explicit CStreamPump(std::FILE* in, std::string start = {});
    ~CStreamPump(); // closes the writing side's peer if still open, and joins
    CStreamPump(const CStreamPump&) = delete;
    CStreamPump& operator=(const CStreamPump&) = delete;

    // The descriptor to read from; ownership passes with TakeReadFd.
    int TakeReadFd();

private:
    void Copy();
    std::size_t ReadWhileWanted(unsigned char* buffer, std::size_t bytes, bool& failed);

    std::FILE* m_In;
    std::string m_Start;
    int m_Read = -1;
    int m_Write = -1;
    std::thread m_Thread;
};
#endif

// Writes "unknown" over RIFF and "data" sizes of 0 in the first bytes of a stream. True when
// the bytes settle it (the "data" chunk's header is among them, or they are no WAV); false
// when more of the stream is needed. Any thread.
bool MarkStreamedWavSizes(unsigned char* bytes, std::size_t count);
