#pragma once
// Windows: a child process with its standard streams on pipes, for the test process runners
// (Process.h, BackgroundProcess.h). Only the .cpp files include <windows.h>; handles travel as
// void*.
#if defined(_WIN32)
#include <string>
#include <vector>

namespace quavix::test::win {

struct Child {
    void* process = nullptr; // the process handle; null when it could not start
    void* in = nullptr;      // writing end of its standard input (null when not asked for)
    void* out = nullptr;     // reading end of its standard output
    void* err = nullptr;     // reading end of its standard error
    std::string error;       // why it did not start
};

// Starts argv[0] (a UTF-8 path; ".exe" added to a name without an extension) with the arguments quoted as the C runtime parses them, and the
// extra environment entries ("NAME=value", replacing entries of the same name) added to this
// process's. withInput: a pipe for standard input, else it reads an empty one. Any thread.
Child Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool withInput);

// Reads a pipe to its end; the handle is closed. Any thread.
std::string ReadAll(void* pipe);
// Reads once (blocking until something comes): the bytes, empty at the end. Any thread.
std::string ReadSome(void* pipe);
// Writes all the bytes (stopping early when the reader has gone) and closes the handle.
void WriteAll(void* pipe, const std::string& bytes);
// Waits up to ms (or without limit when ms < 0) for the process; true when it ended.
bool Wait(void* process, long ms);
// The exit code of an ended process.
int ExitCode(void* process);
void Terminate(void* process, unsigned code);
void Close(void* handle);
// CR LF as LF: the tools write text mode on Windows; the tests compare lines.
std::string Lines(std::string text);

} // namespace quavix::test::win
#endif
