#pragma once
// A program that runs alongside a test, which the test can wait for with a limit and kill. Its
// standard error is kept as a bounded tail: a program whose library reports an error in a loop
// must not fill the disk. POSIX only.
#include "tests/support/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace decode_loss_test {

using namespace std::chrono_literals;

// Killed (SIGKILL) and reaped by the destructor if it still runs.
class Child {
public:
    static constexpr std::size_t kTail = 64 * 1024;

    // extraEnv: "NAME=value" entries that replace or add to this process's environment. Standard
    // input reads nothing; standard output is dropped.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
        int err[2] = {-1, -1};
        if (argv.empty() || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        const std::vector<std::string> env = quavix::test::MergedEnvironment(extraEnv);
        std::vector<char*> args = quavix::test::Pointers(argv);
        std::vector<char*> envp = quavix::test::Pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (posix_spawn(&m_Pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            m_Pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        m_Reader = std::thread([this, fd = err[0]] { Read(fd); });
    }
    ~Child() {
        Kill(SIGKILL);
        if (m_Reader.joinable()) {
            m_Reader.join();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_Pid > 0; }
    bool Running() {
        Poll();
        return m_Pid > 0;
    }
    // The exit status once it has ended within the limit (-1: ended by a signal); none while it
    // still runs.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return m_Pid > 0 ? std::nullopt : m_Status;
    }
    // Sends the signal, and nothing more.
    void Signal(int signal) {
        if (m_Pid > 0) {
            ::kill(m_Pid, signal);
        }
    }
    // Sends the signal and reaps the process.
    void Kill(int signal) {
        if (m_Pid > 0) {
            ::kill(m_Pid, signal);
            int status = 0;
            ::waitpid(m_Pid, &status, 0);
            Record(status);
        }
    }
    // The last kTail bytes of standard error so far; all of it once the program has ended.
    std::string Err() {
        if (m_Pid <= 0 && m_Reader.joinable()) {
            m_Reader.join(); // the pipe ends with the program
        }
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Err;
    }

private:
    void Read(int fd) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Err.append(buffer, static_cast<std::size_t>(got));
            if (m_Err.size() > 2 * kTail) {
                m_Err.erase(0, m_Err.size() - kTail);
            }
        }
        ::close(fd);
    }
    void Poll() {
        int status = 0;
        if (m_Pid > 0 && ::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            Record(status);
        }
    }
    void Record(int status) {
        m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_Pid = -1;
    }

    pid_t m_Pid = -1;
    std::optional<int> m_Status;
    std::mutex m_Lock;
    std::string m_Err;
    std::thread m_Reader;
};

} // namespace decode_loss_test
