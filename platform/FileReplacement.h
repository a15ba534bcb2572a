#pragma once
// Replacing a user's file the way careful tools do. The name is resolved first: a symbolic link
// stays a link and the file it leads to is the one replaced. A file with more than one hard
// link may be refused (replaced under one name, its old content would stay under the others).
// The new content goes into a temporary file beside the target, which takes the target's owner,
// group and mode, reaches the disk, and is renamed over the target in one step; the directory
// entry is synced after it. Until then the target stays whole, and the temporary file goes away
// on every way out: an error, an exception, the object's end, and, in a program that asks for it
// (RemoveTemporaryFilesOnStopSignals), SIGINT, SIGTERM and SIGHUP.
//
// Threads: any thread, one object per file. The record of live temporary files is shared
// without a lock (fixed slots and atomics), so that a signal handler may walk it.
#include <cstdint>
#include <string>

struct FileReplacementRules {
    // Refuse a target that has more than one hard link (otherwise its other names keep the
    // old content, as after sed -i or rsync).
    bool refuseHardLinks = false;
    // A new target takes the mode of this file (empty: 0666 less the umask, as a new file).
    std::string modeFrom;
};

class CFileReplacement {
public:
    // Resolves name and creates the temporary file; Error() says why not.
    CFileReplacement(const std::string& name, const FileReplacementRules& rules);
    // Removes the temporary file unless it was committed.
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // Why the replacement cannot go on, in a few words; empty while all is well.
    const std::string& Error() const { return m_Error; }
    // Where the new content is written (by name: any writer may open it and truncate it).
    const std::string& TempPath() const { return m_Temp; }
    // The file that is replaced: the name itself, or where its symbolic links lead.
    const std::string& Target() const { return m_Target; }
    // Gives the written file the target's owner, group and mode, syncs it and renames it over
    // the target. Empty on success, else why not (the target is as it was, the temporary file
    // gone).
    std::string Commit();

private:
    std::string Resolve(const std::string& name, const FileReplacementRules& rules);
    std::string CreateTemp();
    void Discard();
    // The system's part of Commit: owner, group and mode, sync, rename; why not.
    std::string Place();
    // After the rename: the temporary name leaves the record, the folder is synced.
    void Placed();
    static std::string HardLinksRefused(std::uintmax_t links);

    std::string m_Target;
    std::string m_Temp;
    std::string m_Error;
    std::string m_ModeFrom; // where the mode comes from: the target when it exists
    bool m_TargetExists = false;
    int m_Slot = -1;       // in the record of live temporary files
    bool m_Committed = false;
#if defined(_WIN32)
    void* m_Handle = nullptr; // HANDLE, open until committed
#else
    int m_Fd = -1;         // open until committed
#endif
};

// A program's main, before any file is replaced: SIGINT, SIGTERM and SIGHUP remove every live
// temporary file, then end the program as the signal would have. A library never calls this
// (its host owns the signals: an interpreter, a dialog).
void RemoveTemporaryFilesOnStopSignals();
