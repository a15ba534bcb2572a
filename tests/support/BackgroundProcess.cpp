/*
 * Starts a program with fork and execve, its outputs on pipes, and gathers what it writes into
 * m_Out and m_Err. Reading happens only in ReadSome, on the calling thread, so a program that
 * fills a pipe blocks until a wait or Finish drains it. Finish reaps the child and sets m_Pid back
 * to -1, the mark of no child to signal or wait for, so the destructor kills only one that was not
 * finished.
 */
#include "BackgroundProcess.h"

#if !defined(_WIN32)

#include "Process.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quavix::test {

using namespace std::chrono_literals;

CBackgroundProcess::CBackgroundProcess(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& environment, bool input) {
    if (argv.empty()) {
        return;
    }
    // Prepared before the fork, so the child has only async-signal-safe calls left to make.
    const std::vector<std::string> env = MergedEnvironment(environment);
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> envp = Pointers(env);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    int in[2] = {-1, -1};
    // Close on exec matters here: a child that kept in[1] would hold its own input open and never
    // see its end.
    if (input && pipe2(in, O_CLOEXEC) != 0) {
        in[0] = in[1] = -1;
    }
    m_Pid = fork();
    if (m_Pid == 0) {
        dup2(out[1], 1); // the copies do not close on exec
        dup2(err[1], 2);
        if (in[0] >= 0) {
            dup2(in[0], 0);
        }
        execve(args[0], args.data(), envp.data());
        // A failed exec shows up as exit status 127. _exit skips the exit handlers and stdio
        // buffers copied from the parent.
        _exit(127);
    }
    // While the parent holds a writing end, read never reports the end of that output.
    close(out[1]);
    close(err[1]);
    if (in[0] >= 0) {
        close(in[0]);
        m_Input = in[1];
    }
    m_Fd[0] = out[0];
    m_Fd[1] = err[0];
}

CBackgroundProcess::~CBackgroundProcess() {
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        Finish(10s);
    }
}

void CBackgroundProcess::CloseInput() {
    if (m_Input >= 0) {
        close(m_Input);
        m_Input = -1;
    }
}

void CBackgroundProcess::Signal(int signal) {
    if (m_Pid > 0) {
        kill(m_Pid, signal);
    }
}

int CBackgroundProcess::Finish(std::chrono::milliseconds limit) {
    if (m_Pid <= 0) {
        return -1;
    }
    CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ReadSome(deadline)) {
    }
    // A pipe still open here means the deadline passed first.
    if (m_Fd[0] >= 0 || m_Fd[1] >= 0) {
        kill(m_Pid, SIGKILL);
    }
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
    for (int& fd : m_Fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CBackgroundProcess::ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (m_Fd[0] < 0 && m_Fd[1] < 0) {
        return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd fds[2] = {{m_Fd[0], POLLIN, 0}, {m_Fd[1], POLLIN, 0}};
    // A timeout or an interrupted poll returns true; the next call checks the deadline. poll
    // ignores negative descriptors, so an ended output needs no special case.
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP can come without POLLIN once the writer is gone; read then returns 0 and the
        // pipe is closed.
        if (m_Fd[i] >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = read(m_Fd[i], buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? m_Out : m_Err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(m_Fd[i]);
                m_Fd[i] = -1;
            }
        }
    }
    return true;
}

} // namespace quavix::test

#endif
