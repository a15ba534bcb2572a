/*
 * Runs a program with a given input and returns its two outputs and its status, with separate code
 * for Windows and POSIX. On POSIX, RunProcess opens three pipes, prepares the argument and
 * environment arrays and forks. The child goes through Child into the new program, while the
 * parent closes the child's pipe ends and passes its own to Exchange. Only after Exchange has
 * returned does the parent wait for the exit status. On Windows two threads and the calling thread
 * share the work of Exchange.
 */
#include "Process.h"

#if defined(_WIN32)
#include "WinChild.h"

#include <thread>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quavix::test {

#if defined(_WIN32)

// Threads feed the input and drain both outputs, so that no side blocks on a full pipe. Output
// comes back with CR LF as LF.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& environment) {
    ProcessResult result;
    win::Child child = win::Start(argv, environment, true);
    if (child.process == nullptr) {
        result.err = "RunProcess: " + child.error;
        return result;
    }
    std::thread feed([&] { win::WriteAll(child.in, input); });
    std::thread drainErr([&] { result.err = win::ReadAll(child.err); });
    result.out = win::ReadAll(child.out);
    // Both threads refer to locals of this function, so they must be joined before it returns, and
    // before result.err is converted below.
    drainErr.join();
    feed.join();
    win::Wait(child.process, -1);
    result.status = win::ExitCode(child.process);
    win::Close(child.process);
    result.out = win::Lines(std::move(result.out));
    result.err = win::Lines(std::move(result.err));
    return result;
}

#else

namespace {

// Owns both ends of a pipe, 0 for reading and 1 for writing; -1 marks an end that is closed or
// handed over. The destructor closes what is left, which covers the early returns of RunProcess.
struct Pipe {
    int fd[2] = {-1, -1};
    bool Open() { return pipe(fd) == 0; }
    void Close(int end) {
        if (fd[end] >= 0) {
            close(fd[end]);
            fd[end] = -1;
        }
    }
    ~Pipe() {
        Close(0);
        Close(1);
    }
};

// Runs in the forked child, so it sticks to plain system calls and allocates nothing: the arrays
// must be ready before the fork.
[[noreturn]] void Child(char* const* argv, char* const* envp, Pipe& in, Pipe& out, Pipe& err) {
    dup2(in.fd[0], 0);
    dup2(out.fd[1], 1);
    dup2(err.fd[1], 2);
    // The originals must go once duplicated: a leftover write end of the input pipe would keep the
    // program from ever seeing the end of its input.
    for (Pipe* p : {&in, &out, &err}) {
        p->Close(0);
        p->Close(1);
    }
    execve(argv[0], argv, envp);
    // Reached only when execve fails. The message travels through the error pipe into result.err,
    // and the parent sees status 127.
    const char* message = "RunProcess: cannot execute the program\n";
    (void)!write(2, message, std::strlen(message));
    // _exit rather than exit, so that the parent's exit handlers and copied stdio buffers are not
    // run or flushed a second time.
    _exit(127);
}

// Feeds the input and drains both outputs together, so that neither side blocks on a full pipe.
void Exchange(const std::string& input, int inFd, int outFd, int errFd, ProcessResult& result) {
    std::size_t written = 0;
    // With nothing to write, closing at once is what tells the child that its input has ended.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        // poll ignores negative descriptors and reports no events for them, so setting one to -1
        // takes it out of the loop.
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            // A hang-up can arrive with data still in the pipe, so reading goes on until read
            // returns 0.
            if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fd);
                    fd = -1;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // A child that no longer reads makes write fail; feeding stops there and the outputs
            // are still collected.
            if (n < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) {
        close(inFd);
    }
}

} // namespace

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves
        // "PATHEXT=.a" alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra) {
            replaced = replaced || x.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            merged.push_back(entry);
        }
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& environment) {
    ProcessResult result;
    Pipe in;
    Pipe out;
    Pipe err;
    if (argv.empty() || !in.Open() || !out.Open() || !err.Open()) {
        result.err = "RunProcess: no program or no pipes";
        return result;
    }
    // A child that ends before taking all its input must not kill us with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> envStrings = MergedEnvironment(environment);
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> envp = Pointers(envStrings);
    const pid_t pid = fork();
    if (pid < 0) {
        result.err = "RunProcess: fork failed";
        return result;
    }
    if (pid == 0) {
        Child(args.data(), envp.data(), in, out, err);
    }
    // While the parent held a write end of an output pipe, Exchange would never see that output
    // end.
    in.Close(0);
    out.Close(1);
    err.Close(1);
    // Exchange closes these descriptors itself. Setting the Pipe's copy to -1 keeps the destructor
    // from closing the same number again.
    const int inFd = in.fd[1];
    in.fd[1] = -1;
    const int outFd = out.fd[0];
    out.fd[0] = -1;
    const int errFd = err.fd[0];
    err.fd[0] = -1;
    Exchange(input, inFd, outFd, errFd, result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif

} // namespace quavix::test
