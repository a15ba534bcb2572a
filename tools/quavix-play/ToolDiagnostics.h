#pragma once
// Keeps the device layer's reports off the terminal so that a failure reaches the user as one
// line: error boxes are recorded (the first one is kept) and wake the main loop through its
// window; diagnostic lines are kept, not printed, unless tracing is enabled (QUAVIX_TRACE=1).
// Construct and destroy on the main thread before and after any device exists.
#include "platform/Message.h"

#include <atomic>
#include <mutex>
#include <string>

class ToolDiagnostics {
public:
    static constexpr UINT WM_ERROR_BOX = WM_USER + 1;

    explicit ToolDiagnostics(CWnd* wake = nullptr);
    ~ToolDiagnostics();
    ToolDiagnostics(const ToolDiagnostics&) = delete;
    ToolDiagnostics& operator=(const ToolDiagnostics&) = delete;

    // Any thread, no lock.
    bool HasBox() const { return m_HasBox.load(std::memory_order_acquire); }
    // Any thread; takes the short lock. "text (title)" of the first box, or the last
    // diagnostic line when no box was asked for, or empty.
    std::string Reason() const;

private:
    void OnBox(const std::string& text, const std::string& title);
    void OnDiagnostic(std::string_view text);

    CWnd* m_Wake;
    mutable std::mutex m_Lock;
    std::atomic<bool> m_HasBox{false};
    std::string m_Box;
    std::string m_LastDiagnostic;
    std::string m_Pending; // a trace line still being built from fragments
};
