/*
 * Runs the program through the win helpers, with reader threads that append to came under the lock
 * and signal arrived. ReadSome, on the test's thread, moves that text into m_Out and m_Err, which
 * the readers never touch. Finish closes the input, drains, ends a child whose outputs are still
 * open, waits for it and joins the readers; only then may Pipes be freed, since the readers hold a
 * plain pointer to it. A null m_Pipes marks a child that did not start or is already finished.
 */
#include "BackgroundProcess.h"

#if defined(_WIN32)

#include "WinChild.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <io.h>

namespace quavix::test {

using namespace std::chrono_literals;

// A thread per output reads it as it comes; the test's thread takes what has come.
struct CBackgroundProcess::Pipes {
    win::Child child;
    std::mutex lock;
    std::condition_variable arrived;
    std::string came[2]; // standard output and error read but not yet taken
    int reading = 2;      // outputs not yet at their end
    // Makes Finish return -1 whatever exit code the terminated process has.
    bool killed = false;
    std::thread readers[2];

    void Read(int which, void* pipe) {
        // An empty string ends the loop. The guard lasts for one pass, so the lock is free during
        // the next read.
        for (std::string some = win::ReadSome(pipe); !some.empty(); some = win::ReadSome(pipe)) {
            std::lock_guard<std::mutex> guard(lock);
            came[which] += some;
            arrived.notify_all();
        }
        win::Close(pipe);
        std::lock_guard<std::mutex> guard(lock);
        --reading;
        arrived.notify_all();
    }
};

CBackgroundProcess::CBackgroundProcess(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& environment, bool input) {
    win::Child child = win::Start(argv, environment, input);
    if (child.process == nullptr) {
        // No Pipes exists after a failed start, so the reason is left where a test looks for error
        // output.
        m_Err = "CBackgroundProcess: " + child.error;
        return;
    }
    m_Pipes = std::make_unique<Pipes>();
    m_Pipes->child = child;
    if (child.in != nullptr) {
        // A descriptor, so that a test writes to it as it would on Linux.
        m_Input = _open_osfhandle(reinterpret_cast<std::intptr_t>(child.in), _O_WRONLY | _O_BINARY);
        // On success the descriptor owns the handle and _close releases both; on failure the
        // handle has to be closed here.
        if (m_Input < 0) {
            win::Close(child.in);
        }
    }
    m_Pipes->readers[0] = std::thread([p = m_Pipes.get()] { p->Read(0, p->child.out); });
    m_Pipes->readers[1] = std::thread([p = m_Pipes.get()] { p->Read(1, p->child.err); });
}

CBackgroundProcess::~CBackgroundProcess() {
    if (m_Pipes) {
        Signal(9);
        Finish(10s);
    }
}

void CBackgroundProcess::CloseInput() {
    if (m_Input >= 0) {
        _close(m_Input);
        m_Input = -1;
    }
}

void CBackgroundProcess::Signal(int) {
    if (m_Pipes) {
        m_Pipes->killed = true;
        win::Terminate(m_Pipes->child.process, 1);
    }
}

int CBackgroundProcess::Finish(std::chrono::milliseconds limit) {
    if (!m_Pipes) {
        return -1;
    }
    CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ReadSome(deadline)) {
    }
    {
        std::lock_guard<std::mutex> guard(m_Pipes->lock);
        if (m_Pipes->reading > 0) {
            m_Pipes->killed = true;
            win::Terminate(m_Pipes->child.process, 1);
        }
    }
    win::Wait(m_Pipes->child.process, -1);
    for (std::thread& reader : m_Pipes->readers) {
        reader.join();
    }
    // A deadline of now takes what is there without waiting, as the predicate is tested first and
    // the joined readers have left reading at 0.
    ReadSome(std::chrono::steady_clock::now()); // what came between the last look and the end
    const int status = m_Pipes->killed ? -1 : win::ExitCode(m_Pipes->child.process);
    win::Close(m_Pipes->child.process);
    m_Pipes.reset();
    return status;
}

bool CBackgroundProcess::ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (!m_Pipes) {
        return false;
    }
    std::unique_lock<std::mutex> lock(m_Pipes->lock);
    // The predicate guards against spurious wakeups and gives the result: false only when the
    // deadline passed with nothing new.
    const bool woke = m_Pipes->arrived.wait_until(lock, deadline, [this] {
        return !m_Pipes->came[0].empty() || !m_Pipes->came[1].empty() || m_Pipes->reading == 0;
    });
    const bool some = !m_Pipes->came[0].empty() || !m_Pipes->came[1].empty();
    for (int i = 0; i < 2; ++i) {
        std::string& to = i == 0 ? m_Out : m_Err;
        to = win::Lines(to + m_Pipes->came[i]); // a CR at the end waits there for its LF
        m_Pipes->came[i].clear();
    }
    // Text that came together with the end still gives true, so the caller looks at it once more;
    // the next call gives false.
    return woke && (some || m_Pipes->reading > 0);
}

} // namespace quavix::test

#endif
