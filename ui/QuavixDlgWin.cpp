// The About item in the window's own system menu, where the window system lets a program
// extend it.
#include "ui/QuavixDlg.h"

// After the project's headers, whose names (WM_USER, WAIT_OBJECT_0, S_OK, ...) its macros would
// otherwise rewrite; ::MSG below is the window system's own record.
#include <windows.h>

void CQuavixDlg::AppendAboutToSystemMenu() {
    HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
    if (menu == nullptr)
        return;
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, L"&About Quavix...");
}

bool CQuavixDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const auto* msg = static_cast<const ::MSG*>(message);
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == IDM_ABOUTBOX) {
        OnSysCommand(static_cast<UINT>(msg->wParam));
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}
