// Device loss: the capture device records from a PulseAudio server of its own (so the shared
// server of the other tests survives), and that server is killed with SIGKILL mid-capture. The
// ring's position and lock calls then fail with an error code that the capture thread traces,
// nothing hangs, and Stop brings the device to Stopped. Through both backends.
#include "capture_pulse_test_support.h"
#include "tests/platform/sound/ThirdPartySanitizers.h"

#include "Process.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace capture_pulse_test {
namespace {

// A private server with the null sink "loss_sink", whose monitor is the default source, and a
// silent stream into it so that captured data flows at once. Killed and reaped by the destructor.
class OwnServer {
public:
    OwnServer() {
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
        const std::string pactl = FindProgram("pactl");
        for (int i = 0; i < 100 && !m_Ready; ++i) {
            m_Ready = quavix::test::RunProcess({pactl, "--server=" + m_Address, "info"}).status == 0;
            if (!m_Ready)
                ::usleep(25000);
        }
        if (!m_Ready)
            return;
        quavix::test::RunProcess({pactl, "--server=" + m_Address, "set-default-source", "loss_sink.monitor"});
        m_KeepAlive =
            Spawn(m_Dir, {FindProgram("pacat"), "--server=" + m_Address, "--playback", "--device=loss_sink",
                          "--latency-msec=20", "--rate=8000", "--channels=2", "--format=s16le", "/dev/zero"});
    }
    ~OwnServer() {
        Kill();
        Reap(m_KeepAlive, SIGTERM);
        if (!m_Dir.empty())
            std::filesystem::remove_all(m_Dir);
    }
    bool Ready() const { return m_Ready; }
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

class CaptureDeviceLoss : public PulseCaptureFixture, public ::testing::WithParamInterface<Backend> {};

TEST_P(CaptureDeviceLoss, KilledServerFailsPositionAndLockAndStopStillStops) {
    OwnServer server;
    ASSERT_TRUE(server.Ready()) << "the test's own server did not start";
    quavix::test::ScopedEnv address("PULSE_SERVER", server.Address());
    UseBackend(GetParam());
    TraceEnable(false); // only the error trace, which is written whether tracing is on or not

    // The default device: that server's default source, the monitor of loss_sink.
    ProbedCapture& device = MakeDevice({}, 8000);
    ASSERT_TRUE(device.Start());
    ASSERT_TRUE(device.WaitForBytes(2 * 4096)) << "nothing captured from the test's own server";
    EXPECT_EQ(device.ProbePosition(), S_OK);

    server.Kill();
    // The capture thread wakes at its timeout at the latest and traces the failed call.
    for (int i = 0; i < 400 && !Traced({"DirectSoundCapture->GetCurrentPosition", "0x88780078"}); ++i)
        ::usleep(25000);
    EXPECT_TRUE(Traced({"DirectSoundCapture->GetCurrentPosition", "0x88780078"}))
        << "the capture thread did not report the lost device";
    EXPECT_EQ(device.ProbePosition(), DSERR_NODRIVER);
    EXPECT_EQ(device.ProbeLock(), DSERR_NODRIVER);
    EXPECT_EQ(device.GetState(), Running); // the device layer learns of the loss only through the errors

    EXPECT_TRUE(device.Stop());
    EXPECT_EQ(device.GetState(), Stopped);
    // A new start on the dead server fails cleanly and leaves the device stopped.
    EXPECT_FALSE(device.Start());
    EXPECT_EQ(device.GetState(), Stopped);
}

INSTANTIATE_TEST_SUITE_P(Backends, CaptureDeviceLoss, ::testing::ValuesIn(Backends()),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace capture_pulse_test
