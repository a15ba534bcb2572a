/*
 * Runs a child process on Windows with its three standard streams on pipes. Start turns the
 * arguments and environment into UTF-16 blocks, makes the pipes and creates the process, and the
 * caller then owns the handles in the returned Child. ReadAll and WriteAll use up their pipe and
 * close it, while ReadSome, Wait, ExitCode and Terminate leave their handle open for Close. On
 * other systems nothing here is compiled.
 */
#include "WinChild.h"

#if defined(_WIN32)

#include <algorithm>
#include <cwctype>
#include <mutex>

#include <windows.h>

namespace quavix::test::win {

namespace {

std::wstring Wide(const std::string& text) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures. With the length given, no terminator is counted or written.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// One argument as the C runtime splits a command line: quoted when it holds blanks or quotes,
// backslashes doubled only before a quote.
std::wstring Quote(const std::wstring& arg) {
    // An empty argument must go on to be quoted as "", or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character decides: before a quote, one becomes
        // three (two for itself, one to escape the quote); before anything else the run is written
        // unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The key by which entries are matched: "Path=x" gives "PATH".
std::wstring NameOf(const std::wstring& entry) {
    std::wstring name = entry.substr(0, entry.find(L'=', 1)); // "=C:=C:\..." entries start with '='
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towupper(c)); // names compare without case there
    }
    return name;
}

// This process's environment with the extra entries, as the block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::wstring> added;
    for (const std::string& e : extra) {
        added.push_back(Wide(e));
    }
    std::wstring block;
    wchar_t* own = GetEnvironmentStringsW();
    // The block is a run of zero-terminated strings closed by an empty one; the + 1 steps over
    // each terminator.
    for (const wchar_t* e = own; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
        const std::wstring entry(e);
        bool replaced = false;
        for (const std::wstring& a : added) {
            replaced = replaced || NameOf(a) == NameOf(entry);
        }
        if (!replaced) {
            block += entry;
            block.push_back(L'\0');
        }
    }
    FreeEnvironmentStringsW(own);
    for (const std::wstring& a : added) {
        block += a;
        block.push_back(L'\0');
    }
    // A second zero after the last entry's own marks the end of the block.
    block.push_back(L'\0');
    return block;
}

// A pipe whose child end is inherited and whose parent end is not.
bool MakePipe(HANDLE& childEnd, HANDLE& parentEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) {
        return false;
    }
    childEnd = childReads ? read : write;
    parentEnd = childReads ? write : read;
    // CreatePipe makes both ends inheritable. A child that also held the writing end of its own
    // input would never see that input end.
    SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Children inherit every inheritable handle that exists while they start: starts are taken one
// at a time, so that no child holds another's pipe ends (and keeps them open).
std::mutex g_StartLock;

} // namespace

Child Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool withInput) {
    Child child;
    if (argv.empty()) {
        child.error = "no program";
        return child;
    }
    // The program's name leads the command line too, since the child takes the first word as
    // argv[0].
    std::wstring commandLine;
    for (const std::string& arg : argv) {
        commandLine += (commandLine.empty() ? L"" : L" ") + Quote(Wide(arg));
    }
    std::wstring env = EnvironmentBlock(environment);
    // A program named without its extension is the .exe, as a command line would find it.
    std::wstring program = Wide(argv[0]);
    const std::size_t name = program.find_last_of(L"\\/");
    // The search starts at the last separator, so a dot in a folder does not count: C:\v1.2\tool
    // still gets .exe.
    if (program.find(L'.', name == std::wstring::npos ? 0 : name) == std::wstring::npos) {
        program += L".exe";
    }

    // Held until the return, past the closing of the child ends, when this start has no
    // inheritable handle left.
    std::lock_guard<std::mutex> guard(g_StartLock);
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    HANDLE childErr = nullptr;
    HANDLE parentIn = nullptr;
    HANDLE parentOut = nullptr;
    HANDLE parentErr = nullptr;
    if (!MakePipe(childIn, parentIn, true) || !MakePipe(childOut, parentOut, false) ||
        !MakePipe(childErr, parentErr, false)) {
        child.error = "no pipes";
        // Ends that were not made are still null, and Close skips those.
        for (HANDLE h : {childIn, childOut, childErr, parentIn, parentOut, parentErr}) {
            Close(h);
        }
        return child;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer rather
    // than a constant.
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(), nullptr,
                                        &startup, &info);
    // While this process kept a writing end open, reading the child's output would never come to
    // its end.
    Close(childIn);
    Close(childOut);
    Close(childErr);
    if (!started) {
        child.error = "cannot execute the program (error " + std::to_string(GetLastError()) + ")";
        Close(parentIn);
        Close(parentOut);
        Close(parentErr);
        return child;
    }
    Close(info.hThread);
    child.process = info.hProcess;
    child.out = parentOut;
    child.err = parentErr;
    if (withInput) {
        child.in = parentIn;
    } else {
        Close(parentIn); // the child reads the end of an empty input
    }
    return child;
}

// A failed read counts as the end too: ReadFile fails with a broken pipe once the child's writing
// ends are closed.
std::string ReadSome(void* pipe) {
    char buffer[65536];
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(pipe), buffer, sizeof buffer, &got, nullptr)) {
        return {};
    }
    return std::string(buffer, got);
}

std::string ReadAll(void* pipe) {
    std::string all;
    for (std::string some = ReadSome(pipe); !some.empty(); some = ReadSome(pipe)) {
        all += some;
    }
    Close(pipe);
    return all;
}

void WriteAll(void* pipe, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        // A write may take less than the chunk, so done advances by what was written. Whole chunks
        // split 200000 bytes into three of 65536 and one of 3392.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
        if (!WriteFile(static_cast<HANDLE>(pipe), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            break;
        }
        done += wrote;
    }
    // Closing is what shows the child the end of its input.
    Close(pipe);
}

// A timeout and a failed wait both give false; ms of 0 only polls.
bool Wait(void* process, long ms) {
    return WaitForSingleObject(static_cast<HANDLE>(process), ms < 0 ? INFINITE : static_cast<DWORD>(ms)) ==
           WAIT_OBJECT_0;
}

// Call it after Wait gave true: a process still running reports 259 (STILL_ACTIVE). A failed query
// gives -1.
int ExitCode(void* process) {
    DWORD code = 0;
    return GetExitCodeProcess(static_cast<HANDLE>(process), &code) ? static_cast<int>(code) : -1;
}

// The process may end only after this returns; Wait tells when it has.
void Terminate(void* process, unsigned code) {
    TerminateProcess(static_cast<HANDLE>(process), code);
}

void Close(void* handle) {
    if (handle != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle));
    }
}

// Compacts in place, as to never passes from. Only a CR directly before an LF goes: "a\r\r\nb"
// becomes "a\r\nb".
std::string Lines(std::string text) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
        if (!(text[from] == '\r' && from + 1 < text.size() && text[from + 1] == '\n')) {
            text[to++] = text[from];
        }
    }
    text.resize(to);
    return text;
}

} // namespace quavix::test::win

#endif
