#pragma once
// The program's command line: switches after "/" or "-", their words compared without regard
// to case; other arguments are taken as a file name, which the program does not use.
//
// Threads: any; no shared state.
#include <string>
#include <vector>

struct CCommandLineInfo {
    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister };

    ShellCommand m_nShellCommand = FileNew;
    bool m_bRegisterPerUser = false; // noted, but registration works the same either way
    bool m_bShowVersion = false;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    bool m_bShowHelp = false;
    bool m_bStartCapture = false; // --start: capture from launch with the remembered settings
    std::string m_strFileName;

    // One argument: flag is true when it began with "/" or "-" (which param then lacks).
    void ParseParam(const std::string& param, bool flag);
};

// Fills info from the arguments after the program name, in order; a later switch of the same
// kind overrides an earlier one.
void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& args);

// The usage text for --help.
std::string CommandLineUsage(const std::string& program);
