// Windows: the same steps with the system's own calls. ReplaceFileW keeps the target's
// attributes, security descriptor (owner and access list) and streams; a new target is moved into
// place with MoveFileExW. Console control events (Ctrl-C, Ctrl-Break, the window closed) remove
// the live temporary files; the handler runs on a thread of its own, so a lock guards the record.
#include "platform/FileReplacement.h"

#include "platform/Utf8Path.h"

#include <windows.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

namespace {

std::mutex g_Lock;
std::map<int, std::wstring> g_Live; // under g_Lock
int g_NextSlot = 0;                 // under g_Lock

// Slot numbers only go up, so releasing a slot that the control handler has already cleared erases
// nothing and does not hit another file's entry.
int ClaimSlot(const std::wstring& path) {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Live.emplace(g_NextSlot, path);
    return g_NextSlot++;
}

void ReleaseSlot(int slot) {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Live.erase(slot);
}

// Holds the lock while deleting, so no slot is claimed or released halfway through.
BOOL WINAPI RemoveOnControlEvent(DWORD) {
    std::lock_guard<std::mutex> guard(g_Lock);
    for (const auto& [slot, path] : g_Live) {
        ::DeleteFileW(path.c_str());
    }
    g_Live.clear();
    return FALSE; // the default handler ends the process
}

std::string LastError(const char* what) {
    return std::string(what) + ": " + std::system_category().message(static_cast<int>(::GetLastError()));
}

std::string Utf8(const std::filesystem::path& path) {
    // Copies the UTF-8 bytes one by one; path.string() would convert to the active code page and
    // could lose characters.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

// Returns an empty string on success, otherwise the reason for refusing. A name that does not
// exist yet is a success too, and leaves the target as given.
std::string CFileReplacement::Resolve(const std::string& name, const FileReplacementRules& rules) {
    std::error_code ec;
    const std::filesystem::path path = Utf8Path(name);
    m_Target = name;
    m_ModeFrom = rules.modeFrom;
    // Looks at the link itself, so a dangling link counts as existing and is refused below instead
    // of being taken for a new file.
    const std::filesystem::file_status link = std::filesystem::symlink_status(path, ec);
    if (!std::filesystem::exists(link)) {
        return {};
    }
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(link)) {
        // Follows the link to its end, so that the file it points to is replaced and the link
        // survives.
        target = std::filesystem::canonical(path, ec);
        if (ec) {
            return "a symbolic link to a file that does not exist";
        }
        m_Target = Utf8(target);
    }
    if (!std::filesystem::is_regular_file(target, ec)) {
        return "not a regular file";
    }
    const std::uintmax_t links = std::filesystem::hard_link_count(target, ec);
    // Replacing the file would leave its other names with the old contents. If the links cannot be
    // counted, the file is accepted.
    if (rules.refuseHardLinks && !ec && links > 1) {
        return HardLinksRefused(links);
    }
    m_TargetExists = true;
    m_ModeFrom = m_Target;
    return {};
}

// Creates the file in the target's own directory, so that Place can rename it within one volume.
// For a target out.wav and a drawn number 123 the name is .out.wav.123.part.
std::string CFileReplacement::CreateTemp() {
    const std::filesystem::path target = Utf8Path(m_Target);
    thread_local std::mt19937_64 engine(std::random_device{}() ^ ::GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = L"." + target.filename().wstring() + L"." + std::to_wstring(engine() % 100000000) + L".part";
        const std::filesystem::path temp = target.parent_path() / name;
        // Claimed before the file is created, so there is no moment at which it exists but the
        // control handler does not know of it.
        m_Slot = ClaimSlot(temp.wstring());
        // CREATE_NEW fails on a name already taken instead of opening that file. FILE_SHARE_DELETE
        // lets the control handler delete the file while this handle is open.
        HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_Handle = handle;
            m_Temp = Utf8(temp);
            return {};
        }
        // Saved at once, because the calls that follow may overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        ReleaseSlot(m_Slot);
        m_Slot = -1;
        // Only a taken name is worth another try; any other error would most likely repeat.
        if (error != ERROR_FILE_EXISTS) {
            ::SetLastError(error);
            return LastError("cannot create a file beside it");
        }
    }
    return "cannot create a file beside it: every name tried is taken";
}

// Can be called repeatedly, and after Placed it deletes nothing because the slot is then -1. The
// slot is released after the deletion, so the control handler covers the file until then.
void CFileReplacement::Discard() {
    if (m_Handle != nullptr) {
        ::CloseHandle(static_cast<HANDLE>(m_Handle));
        m_Handle = nullptr;
    }
    if (m_Slot >= 0) {
        ::DeleteFileW(Utf8Path(m_Temp).c_str());
        ReleaseSlot(m_Slot);
        m_Slot = -1;
    }
}

std::string CFileReplacement::Place() {
    const std::wstring temp = Utf8Path(m_Temp).wstring();
    const std::wstring target = Utf8Path(m_Target).wstring();
    std::string error;
    // The data reaches the disk before the name changes, so a crash should not leave the target's
    // name on unwritten contents. If this fails, the handle stays open for Discard to close.
    if (!::FlushFileBuffers(static_cast<HANDLE>(m_Handle))) {
        error = LastError("cannot write it to the disk");
    } else {
        ::CloseHandle(static_cast<HANDLE>(m_Handle));
        m_Handle = nullptr;
        // The move has no replace flag, so it fails if a file has appeared under the target's name
        // since Resolve.
        const BOOL placed = m_TargetExists
                                ? ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                                 nullptr, nullptr)
                                : ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        if (!placed) {
            error = LastError("cannot put the new file in its place");
        }
    }
    return error;
}

// The temporary name is gone once the file is in place; giving up the slot keeps Discard and the
// control handler from acting on it.
void CFileReplacement::Placed() {
    ReleaseSlot(m_Slot);
    m_Slot = -1;
}

void RemoveTemporaryFilesOnStopSignals() {
    ::SetConsoleCtrlHandler(&RemoveOnControlEvent, TRUE);
}
