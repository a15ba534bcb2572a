#pragma once
// A program running beside a test, its standard output and error collected as they come, so that
// the test can wait for what the program says (a line seen) instead of sleeping. Killed if it
// outlives the test. On Windows, Signal ends the program at once whatever the signal (there are
// no signals to send to another process), and the outputs come with CR LF as LF.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace quavix::test {

class CBackgroundProcess {
public:
    // argv[0] is a path; environment entries ("NAME=value") are added to this process's. With
    // input, its standard input is a pipe that Input() writes to; else it inherits this one's.
    CBackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       bool input = false);
    ~CBackgroundProcess();
    CBackgroundProcess(const CBackgroundProcess&) = delete;
    CBackgroundProcess& operator=(const CBackgroundProcess&) = delete;

    // Reads until standard output (or error) holds text; false when the limit passes first.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit, bool inError = false);
    // Reads until done(standard output so far) holds; false when the limit passes first.
    bool WaitUntil(const std::function<bool(const std::string& out)>& done, std::chrono::milliseconds limit);
    void Signal(int signal);
    // The writing end of its standard input (-1 without input), for any one thread to write to.
    int Input() const { return m_Input; }
    // Closes its standard input: the program sees the end of it.
    void CloseInput();
    // Reads both outputs to their end and waits for the exit: its status, or -1 when killed
    // (after the limit, or by a signal).
    int Finish(std::chrono::milliseconds limit);
    const std::string& Out() const { return m_Out; }
    const std::string& Err() const { return m_Err; }

private:
    // One poll of both pipes; false when both ended or the deadline passed.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

#if defined(_WIN32)
    struct Pipes; // the child and the threads that read its outputs
    std::unique_ptr<Pipes> m_Pipes;
#else
    pid_t m_Pid = -1;
    int m_Fd[2] = {-1, -1};
#endif
    int m_Input = -1; // a C runtime descriptor on every platform
    std::string m_Out;
    std::string m_Err;
};

} // namespace quavix::test
