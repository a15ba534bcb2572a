#include "ui/QuavixApp.h"

#include "ui/QuavixDlg.h"

#include "QuavixVersion.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace {
// While the window system is looked for, Qt's messages are held back: without a display Qt ends
// the program with an abort and several lines that suggest reinstalling it. That end becomes one
// line saying what is missing and status 2; with a display the held messages are shown as ever.
QtMessageHandler g_ShownBy = nullptr;
std::vector<std::pair<QtMsgType, QString>> g_Held;

void HoldUntilDisplayFound(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtFatalMsg) {
        g_Held.emplace_back(type, text);
        return;
    }
    std::fputs("quavix: no display found (no window system answered at DISPLAY or WAYLAND_DISPLAY); "
               "run it under xvfb-run, or decode sound files without a window with quavix-decode\n",
               stderr);
    std::_Exit(2);
}

std::unique_ptr<QApplication> MakeWindowedApplication(int& argc, char** argv) {
    g_ShownBy = qInstallMessageHandler(HoldUntilDisplayFound);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_ShownBy);
    for (const auto& [type, text] : std::exchange(g_Held, {}))
        g_ShownBy(type, QMessageLogContext(), text);
    return app;
}

bool Windowless(const CCommandLineInfo& info) {
    return info.m_bRunEmbedded || info.m_bRunAutomated ||
           info.m_nShellCommand == CCommandLineInfo::AppRegister ||
           info.m_nShellCommand == CCommandLineInfo::AppUnregister;
}
} // namespace

bool CQuavixApp::InitInstance(const CCommandLineInfo& info) {
    if (FAILED(m_Module.RegisterClassObjects()))
        return false;
    if (info.m_bRunEmbedded || info.m_bRunAutomated)
        return true;
    if (info.m_nShellCommand == CCommandLineInfo::AppUnregister ||
        info.m_nShellCommand == CCommandLineInfo::AppRegister) {
        const bool registering = info.m_nShellCommand == CCommandLineInfo::AppRegister;
        const HRESULT hr = m_Module.UpdateRegistryAppId(registering);
        if (registering)
            m_Module.RegisterServer(true);
        else
            m_Module.UnregisterServer(true);
        // A registration that did not reach the store must not look like one that did.
        if (FAILED(hr)) {
            std::fprintf(stderr, "quavix: cannot update the registration in %s\n",
                         m_Module.StorePath().string().c_str());
            m_ExitCode = 1;
        }
        return false;
    }
    CQuavixDlg dialog;
    if (info.m_bStartCapture)
        dialog.StartCapture(); // before the window shows: it shows the capture running
    dialog.exec();
    return false;
}

int CQuavixApp::ExitInstance() {
    m_Module.RevokeClassObjects();
    return m_ExitCode;
}

int CQuavixApp::Main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CCommandLineInfo info;
    ParseCommandLine(info, args);
    if (info.m_bShowHelp) {
        std::cout << CommandLineUsage("quavix");
        return 0;
    }
    if (info.m_bShowVersion) {
        std::cout << "quavix " << kQuavixVersion << '\n';
        return 0;
    }
    std::unique_ptr<QCoreApplication> qt;
    if (Windowless(info))
        qt = std::make_unique<QCoreApplication>(argc, argv);
    else
        qt = MakeWindowedApplication(argc, argv);
    CQuavixApp app;
    if (app.InitInstance(info))
        qt->exec();
    return app.ExitInstance();
}
