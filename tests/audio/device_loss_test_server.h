#pragma once
// A PulseAudio server of the test's own, to be killed while a device uses it (the shared server
// of tests/scripts/with-pulse.sh serves the other tests and must survive), and child processes
// that a test can wait for with a limit. POSIX only, like the server itself.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace device_loss_test {

using namespace std::chrono_literals;

// The full path of a program on PATH; empty when there is none.
inline std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// A program running alongside the test, its output going to files. Killed (SIGKILL) and reaped
// by the destructor if it still runs.
class Child {
public:
    // extraEnv: "NAME=value" entries that replace or add to this process's environment; a
    // plain "NAME" removes that variable.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          const std::string& out, const std::string& err) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& x : extraEnv) {
                const std::string xName =
                    x.find('=') == std::string::npos ? x + "=" : x.substr(0, x.find('=') + 1);
                replaced = replaced || xName == name;
            }
            if (!replaced) {
                env.push_back(entry);
            }
        }
        for (const std::string& x : extraEnv) {
            if (x.find('=') != std::string::npos) {
                env.push_back(x);
            }
        }
        std::vector<char*> args = Pointers(argv);
        std::vector<char*> envp = Pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (argv.empty() || posix_spawn(&m_Pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            m_Pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Kill(SIGKILL); }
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
    // Sends the signal and reaps the process.
    void Kill(int signal) {
        if (m_Pid > 0) {
            ::kill(m_Pid, signal);
            int status = 0;
            ::waitpid(m_Pid, &status, 0);
            Record(status);
        }
    }

private:
    static std::vector<char*> Pointers(const std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (const std::string& s : strings) {
            pointers.push_back(const_cast<char*>(s.c_str()));
        }
        pointers.push_back(nullptr);
        return pointers;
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
};

// A private server in a folder of its own (its XDG_RUNTIME_DIR, with the socket "native"), with a
// null sink "loss_sink" whose monitor is the default source, and a silent stream into it so that
// captured data flows at once. Killed, and its folder removed, by the destructor.
class PrivateServer {
public:
    PrivateServer() {
        char pattern[] = "/tmp/quavix-device-loss-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        m_Dir = pattern;
        m_Address = "unix:" + m_Dir + "/native";
        m_Server = std::make_unique<Child>(
            std::vector<std::string>{
                FindProgram("pulseaudio"), "--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n",
                "--load=module-null-sink sink_name=loss_sink "
                "sink_properties=device.description=Loss_Sink",
                "--load=module-native-protocol-unix socket=" + m_Dir + "/native", "--log-level=error"},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_Dir, "PULSE_STATE_PATH=" + m_Dir + "/state",
                                     "PULSE_SERVER"},
            "/dev/null", m_Dir + "/server.err");
        for (int i = 0; i < 200 && !m_Ready && m_Server->Running(); ++i) {
            m_Ready = Pactl({"info"}) == 0;
            if (!m_Ready) {
                std::this_thread::sleep_for(25ms);
            }
        }
        if (!m_Ready) {
            return;
        }
        Pactl({"set-default-sink", "loss_sink"});
        Pactl({"set-default-source", "loss_sink.monitor"});
        m_KeepAlive = std::make_unique<Child>(
            std::vector<std::string>{FindProgram("pacat"), "--server=" + m_Address, "--playback",
                                     "--device=loss_sink", "--latency-msec=20", "--rate=8000", "--channels=2",
                                     "--format=s16le", "/dev/zero"},
            std::vector<std::string>{}, "/dev/null", "/dev/null");
    }
    ~PrivateServer() {
        Kill();
        m_KeepAlive.reset();
        if (!m_Dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_Dir, ignored);
        }
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool Ready() const { return m_Ready; }
    // What PULSE_SERVER names it by.
    const std::string& Address() const { return m_Address; }
    const std::string& Dir() const { return m_Dir; }
    // The loss: no goodbye to the clients.
    void Kill() {
        if (m_Server) {
            m_Server->Kill(SIGKILL);
        }
    }
    // The number of streams of the given kind ("source-outputs": recording, "sink-inputs":
    // playing) that clients have open on the server.
    int Streams(const std::string& kind) const {
        const std::string listing = m_Dir + "/streams.txt";
        Child pactl({FindProgram("pactl"), "--server=" + m_Address, "list", "short", kind}, {}, listing,
                    "/dev/null");
        if (pactl.Wait(10s) != 0) {
            return -1;
        }
        std::ifstream in(listing);
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            lines += line.empty() ? 0 : 1;
        }
        return lines;
    }

private:
    int Pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), {FindProgram("pactl"), "--server=" + m_Address});
        Child pactl(args, {}, "/dev/null", "/dev/null");
        return pactl.Wait(10s).value_or(-1);
    }

    std::string m_Dir;
    std::string m_Address;
    std::unique_ptr<Child> m_Server;
    std::unique_ptr<Child> m_KeepAlive;
    bool m_Ready = false;
};

} // namespace device_loss_test
