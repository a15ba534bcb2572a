#pragma once
// Keeps the device and file layers' reports off the terminal, so that a tool ends a failure with
// one clear line: error boxes are recorded (the first since the last Clear is kept) and, when a
// window is given, wake the main loop through it; trace lines are routed by the trace use.
//
// Threads: constructed and destroyed on the main thread while no device exists; the handlers it
// installs may be called from any thread.
#include "platform/Message.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class CToolDiagnostics {
public:
    static constexpr UINT WM_ERROR_BOX = WM_USER + 1;

    // Trace lines are kept, not printed, unless tracing was switched on (QUAVIX_TRACE=1); the
    // last one stands in as the reason of a failure that asked for no box.
    explicit CToolDiagnostics(CWnd* wake = nullptr);
    // Only the detector's trace is kept: its pieces go to onDetectorTrace, and tracing is on only
    // when that is given. Every other trace line is dropped and is never a reason.
    struct DetectorTraceOnly {
        std::function<void(std::string_view)> onDetectorTrace;
    };
    explicit CToolDiagnostics(DetectorTraceOnly route);
    ~CToolDiagnostics();
    CToolDiagnostics(const CToolDiagnostics&) = delete;
    CToolDiagnostics& operator=(const CToolDiagnostics&) = delete;

    // Any thread, no lock: whether an error box was asked for since the last Clear.
    bool Failed() const { return m_Failed.load(std::memory_order_acquire); }
    // Any thread; takes the short lock. "text (title)" of the first box since the last Clear; with
    // the first constructor and no box, the last trace line; otherwise empty.
    std::string Reason() const;
    // Any thread; takes the short lock. Forgets the box, so the next one is the reason.
    void Clear();

private:
    void OnBox(const std::string& text, const std::string& title);
    void OnTraceLine(std::string_view text);

    CWnd* m_Wake = nullptr;
    const bool m_DetectorOnly;
    bool m_OwnsSink = false;
    std::atomic<bool> m_Failed{false};
    mutable std::mutex m_Lock;
    std::string m_Box;
    std::string m_LastLine;
    std::string m_Pending; // a trace line still being built from pieces
};
