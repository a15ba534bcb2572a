/*
 * Installs process-wide handlers for error boxes and trace lines, and keeps what they deliver
 * under one lock until Reason asks for it. A recorded box wins over the last trace line. The
 * handlers are removed in the destructor, since those that capture this must not outlive the
 * object.
 */
#include "tools/common/ToolDiagnostics.h"

#include "platform/Trace.h"

namespace {

// The source name under which the detector writes its trace lines.
constexpr std::string_view kDetectorSource = "ingoerzel";

} // namespace

CToolDiagnostics::CToolDiagnostics(CWnd* wake) : m_Wake(wake), m_DetectorOnly(false) {
    SetErrorBoxHandler([this](const std::string& text, const std::string& title) { OnBox(text, title); });
    // When tracing is already on, the sink in place stays, and Reason then has no trace line to
    // offer.
    if (!TraceEnabled()) {
        TraceSetSink([this](std::string_view, int, std::string_view text) { OnTraceLine(text); });
        m_OwnsSink = true;
    }
}

CToolDiagnostics::CToolDiagnostics(DetectorTraceOnly route) : m_DetectorOnly(true), m_OwnsSink(true) {
    SetErrorBoxHandler([this](const std::string& text, const std::string& title) { OnBox(text, title); });
    // Read before the move below, which leaves the function unspecified.
    const bool tracing = static_cast<bool>(route.onDetectorTrace);
    TraceSetSink(
        [onTrace = std::move(route.onDetectorTrace)](std::string_view source, int, std::string_view text) {
            if (onTrace && source == kDetectorSource) {
                onTrace(text);
            }
        });
    TraceEnable(tracing);
}

CToolDiagnostics::~CToolDiagnostics() {
    if (m_DetectorOnly) {
        TraceEnable(false);
    }
    if (m_OwnsSink) {
        TraceSetSink({});
    }
    SetErrorBoxHandler({});
}

void CToolDiagnostics::OnBox(const std::string& text, const std::string& title) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Later boxes are not recorded, but they still wake the window.
        if (!m_Failed.load(std::memory_order_relaxed)) {
            // "Cannot open" with the title "Audio" becomes "Cannot open (Audio)".
            m_Box = title.empty() ? text : text + " (" + title + ")";
            m_Failed.store(true, std::memory_order_release);
        }
    }
    if (m_Wake != nullptr) {
        m_Wake->PostMessage(WM_ERROR_BOX, 0, 0);
    }
}

void CToolDiagnostics::OnTraceLine(std::string_view text) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Pending.append(text);
    // Only a newline at the end of a piece completes the line; one in the middle stays part of it.
    if (!m_Pending.empty() && m_Pending.back() == '\n') {
        m_Pending.pop_back();
        m_LastLine = std::move(m_Pending);
        m_Pending.clear();
    }
}

std::string CToolDiagnostics::Reason() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Failed.load(std::memory_order_relaxed)) {
        return m_Box;
    }
    return m_DetectorOnly ? std::string() : m_LastLine;
}

void CToolDiagnostics::Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The last trace line is kept, so Reason may still return it after a Clear.
    m_Box.clear();
    m_Failed.store(false, std::memory_order_release);
}
