#pragma once
// The platform's routes for a headed stream into libsndfile: as it comes (read in order), or
// copied whole into a temporary file (for containers libsndfile reads only where it can seek).
// Linux hands libsndfile descriptors; Windows hands it callbacks in this program's own C
// runtime, since a descriptor may not pass to a libsndfile DLL with a C runtime of its own.
// Either way a source closed early (an error, the output gone) goes at once, even while the
// stream is an idle pipe: Linux's pump thread ends when the source closes its side, and Windows
// reads the stream on the thread that reads the source, so nothing else waits on the pipe.
//
// Threads: any thread; each source belongs to the thread that uses it.
#include "soundfile/SoundSource.h"

#include <cstdio>
#include <memory>
#include <string>

// The stream in (not closed; see ReadSome), after the bytes already taken from it (start),
// decoded as it comes. Null with the reason in error.
std::unique_ptr<ISoundSource> OpenStreamAsItComes(std::FILE* in, std::string start, std::string& error);
// A temporary file open for writing and reading, removed when closed; null when none can be made.
std::FILE* TemporaryFile();
// The sound in copy (a TemporaryFile written to its end), read from its start; copy is closed
// here or with the source. Null with the reason in error.
std::unique_ptr<ISoundSource> OpenCopy(std::FILE* copy, std::string& error);
