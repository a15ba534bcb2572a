#pragma once
// A PulseAudio server of a test's own, for tests that kill it: its own runtime and state folders
// and socket, so the shared server of with-pulse.sh survives. POSIX only.
#include "Process.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quavix::test {

// A private server with the null sink "loss_sink", whose monitor is the default source, and a
// silent stream into it so that captured data flows at once. Killed and reaped by the destructor.
class OwnPulseServer {
public:
    OwnPulseServer() {
        char pattern[] = "/tmp/quavix-loss-XXXXXX";
        m_Dir = ::mkdtemp(pattern) ? pattern : "";
        if (m_Dir.empty())
            return;
        const std::string socket = m_Dir + "/native";
        m_Address = "unix:" + socket;
        // Its own runtime and state folders: a server refuses to start beside another one that
        // owns the same folder.
        m_Server =
            Spawn(m_Dir,
                  {FindProgram("pulseaudio"), "--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n",
                   "--load=module-null-sink sink_name=loss_sink sink_properties=device.description=Loss_Sink",
                   "--load=module-native-protocol-unix socket=" + socket, "--log-level=error"});
        for (int i = 0; i < 100 && !m_Ready; ++i) {
            m_Ready = Pactl({"info"}).status == 0;
            if (!m_Ready)
                ::usleep(25000);
        }
        if (!m_Ready)
            return;
        Pactl({"set-default-source", "loss_sink.monitor"});
        m_KeepAlive =
            Spawn(m_Dir, {FindProgram("pacat"), "--server=" + m_Address, "--playback", "--device=loss_sink",
                          "--latency-msec=20", "--rate=8000", "--channels=2", "--format=s16le", "/dev/zero"});
    }
    ~OwnPulseServer() {
        Kill();
        Reap(m_KeepAlive, SIGTERM);
        if (!m_Dir.empty())
            std::filesystem::remove_all(m_Dir);
    }
    bool Ready() const { return m_Ready; }
    // pactl with this server's address and the arguments. A server that accepts the connection
    // but never answers would block pactl for good (seen once in a whole suite run): ten seconds
    // turn that into a failed call.
    ProcessResult Pactl(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {FindProgram("timeout"), "-k", "2", "10", FindProgram("pactl"),
                                         "--server=" + m_Address};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProcess(argv);
    }
    const std::string& Address() const { return m_Address; }
    void Kill() { Reap(m_Server, SIGKILL); }

private:
    static pid_t Spawn(const std::string& dir, const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "PULSE_STATE_PATH=" + dir + "/state"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("PULSE_STATE_PATH=", 0) != 0 &&
                entry.rfind("PULSE_SERVER=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static void Reap(pid_t& pid, int signal) {
        if (pid <= 0)
            return;
        ::kill(pid, signal);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    std::string m_Dir;
    std::string m_Address;
    pid_t m_Server = -1;
    pid_t m_KeepAlive = -1;
    bool m_Ready = false;
};

} // namespace quavix::test
