#include "platform/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The live temporary files, in fixed slots that a signal handler may walk: a slot is claimed
// (Filling) while its name is copied in, Live from just before the file is created until it is
// renamed or removed, and Removing once a handler took it. A worker holds one slot at a time:
// as many slots as jobs may run at once (-j allows 1024).
constexpr int kSlots = 1024;
enum SlotState : int { kFree, kFilling, kLive, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler walks the slots");

Slot g_Slots[kSlots];

// A slot holding path, Live; -1 when every slot is taken.
int ClaimSlot(const std::string& path) {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_Slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_Slots[i].path, path.c_str(), path.size() + 1);
            g_Slots[i].state.store(kLive);
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int slot) {
    int expected = kLive;
    g_Slots[slot].state.compare_exchange_strong(expected, kFree); // else a handler has it: the end is near
}

// Signal context: atomics that are lock-free, unlink, sigaction and raise only.
extern "C" void RemoveAndDie(int signal) {
    for (Slot& slot : g_Slots) {
        int expected = kLive;
        if (slot.state.compare_exchange_strong(expected, kRemoving)) {
            ::unlink(slot.path);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    ::raise(signal); // blocked while this handler runs: delivered, by default, as it returns
}

std::string Reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Eight letters or digits, different in every process and thread.
std::string RandomLetters() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine(std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 20));
    std::string letters;
    for (int i = 0; i < 8; ++i) {
        letters += kLetters[engine() % (sizeof kLetters - 1)];
    }
    return letters;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename reaches the disk too; a folder that cannot be synced is no failure
        ::close(fd);
    }
}

} // namespace

std::string CFileReplacement::Resolve(const std::string& name, const FileReplacementRules& rules) {
    struct stat st {};
    m_Target = name;
    m_ModeFrom = rules.modeFrom;
    if (::lstat(name.c_str(), &st) != 0) {
        return errno == ENOENT ? std::string() : Reason("cannot look at it", errno);
    }
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(name.c_str(), nullptr);
        if (real == nullptr) {
            return errno == ENOENT ? "a symbolic link to a file that does not exist"
                                   : Reason("cannot follow its symbolic link", errno);
        }
        m_Target = real;
        std::free(real);
        if (::stat(m_Target.c_str(), &st) != 0) {
            return Reason("cannot look at it", errno);
        }
    }
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    if (rules.refuseHardLinks && st.st_nlink > 1) {
        return HardLinksRefused(st.st_nlink);
    }
    m_TargetExists = true;
    m_ModeFrom = m_Target;
    return {};
}

std::string CFileReplacement::CreateTemp() {
    const std::size_t slash = m_Target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_Target.substr(0, slash + 1);
    const std::string base = m_Target.substr(folder.size());
    // A file made anew gets the usual mode (the umask applies); one that takes a mode gets it at
    // the end and is the owner's alone until then.
    const mode_t mode = m_ModeFrom.empty() ? 0666 : 0600;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_Temp = folder + "." + base + "." + RandomLetters() + ".part";
        if (m_Temp.size() >= PATH_MAX) {
            return Reason("cannot create a file beside it", ENAMETOOLONG);
        }
        // Live before it exists: a signal in between removes a name that is not there, at worst.
        if ((m_Slot = ClaimSlot(m_Temp)) < 0) {
            return "too many files replaced at once";
        }
        m_Fd = ::open(m_Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_Fd >= 0) {
            return {};
        }
        const int error = errno;
        ReleaseSlot(m_Slot);
        m_Slot = -1;
        if (error != EEXIST) {
            m_Temp.clear();
            return Reason("cannot create a file beside it", error);
        }
    }
    m_Temp.clear();
    return "cannot create a file beside it: every name tried is taken";
}

void CFileReplacement::Discard() {
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
    if (m_Slot >= 0) {
        ::unlink(m_Temp.c_str());
        ReleaseSlot(m_Slot);
        m_Slot = -1;
    }
}

std::string CFileReplacement::Place() {
    struct stat st {};
    std::string error;
    if (m_TargetExists && ::stat(m_Target.c_str(), &st) != 0) {
        error = Reason("cannot look at it", errno);
    } else if (m_TargetExists && ::fchown(m_Fd, st.st_uid, st.st_gid) != 0) {
        error = Reason("cannot give the new file its owner and group", errno);
    } else if (!m_TargetExists && !m_ModeFrom.empty() && ::stat(m_ModeFrom.c_str(), &st) != 0) {
        error = Reason("cannot look at " + m_ModeFrom, errno);
    } else if (!m_ModeFrom.empty() && ::fchmod(m_Fd, st.st_mode & 07777) != 0) { // after fchown, which clears set-id bits
        error = Reason("cannot give the new file its mode", errno);
    } else if (::fsync(m_Fd) != 0) {
        error = Reason("cannot write it to the disk", errno);
    } else if (::close(std::exchange(m_Fd, -1)) != 0) {
        error = Reason("cannot write it to the disk", errno);
    } else if (::rename(m_Temp.c_str(), m_Target.c_str()) != 0) {
        error = Reason("cannot put the new file in its place", errno);
    }
    return error;
}

void CFileReplacement::Placed() {
    ReleaseSlot(m_Slot);
    m_Slot = -1;
    SyncFolder(FolderOf(m_Target));
}

void RemoveTemporaryFilesOnStopSignals() {
    struct sigaction action {};
    action.sa_handler = &RemoveAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, signal); // one handler at a time
    }
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        sigaction(signal, &action, &previous);
        if (previous.sa_handler == SIG_IGN) {
            sigaction(signal, &previous, nullptr); // nohup's SIGHUP stays ignored
        }
    }
}
