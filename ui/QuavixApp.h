#pragma once
// The application: reads the command line, handles the registration switches, and otherwise
// runs the main dialog until it is closed.
//
// Threads: the main thread, which is also the user-interface thread; no lock.
#include "ui/CommandLineInfo.h"
#include "ui/QuavixModule.h"

class CQuavixApp {
public:
    // Main thread, no lock.
    explicit CQuavixApp(CQuavixModule module = CQuavixModule()) : m_Module(std::move(module)) {}

    // Main thread, no lock. Acts on the parsed command line. True: run the event loop without a window
    // (embedded or automation start); false: the program ends (after registration work, or after the main
    // dialog has been closed). Needs a QApplication for the dialog, a QCoreApplication otherwise.
    bool InitInstance(const CCommandLineInfo& info);
    // Main thread, no lock. The program's exit code: 0, or 1 when the registration work failed.
    int ExitInstance();

    // Main thread, no lock. The whole program: parse, print the usage for --help, create the Qt application
    // object (without a window system for the windowless starts), run.
    static int Main(int argc, char** argv);

private:
    CQuavixModule m_Module;
    int m_ExitCode = 0;
};
