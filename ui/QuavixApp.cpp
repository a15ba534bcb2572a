#include "ui/QuavixApp.h"

#include "ui/QuavixDlg.h"

#include "QuavixVersion.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <memory>

namespace {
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
        qt = std::make_unique<QApplication>(argc, argv);
    CQuavixApp app;
    if (app.InitInstance(info))
        qt->exec();
    return app.ExitInstance();
}
