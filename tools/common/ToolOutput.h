#pragma once
// A tool's standard output: every write goes through here, so that a failure to write (a full
// disk) is noticed and reported once, and a reader that went away (a closed pipe) ends the work
// quietly, as other tools end then.
//
// Threads: the main thread only (the one that prints); no lock. Nothing else may write to
// standard output (printf and the like would hide their failures).
#include <cstddef>
#include <string>
#include <string_view>

// Writes text and clears it; flushes as well when flush (a live stream's lines). False once
// writing has failed, this time or before: the tool may stop its work.
bool WriteOut(std::string& text, bool flush = false);
// Writes bytes or a text as they stand; false as above.
bool WriteOut(const void* bytes, std::size_t size);
bool WriteOut(std::string_view text);
// Writes out what is buffered (before a line on standard error); false as above.
bool FlushOut();
// Whether a write has failed so far.
bool OutputFailed();
// At the end: flushes standard output and gives the exit status. status when all was written or
// the reader went away; else 2, after one line "<tool>: standard output: <reason>" on standard
// error (unless status already was a failure, whose line was said).
int FinishOutput(const char* tool, int status);
