/*
 * Gathers error boxes and trace fragments under one lock, so Reason can return one text: the first
 * box if there was one, else the last completed trace line.
 */
#include "ToolDiagnostics.h"

#include "platform/Trace.h"

ToolDiagnostics::ToolDiagnostics(CWnd* wake) : m_Wake(wake) {
    SetErrorBoxHandler([this](const std::string& text, const std::string& title) { OnBox(text, title); });
    if (!TraceEnabled()) {
        TraceSetSink([this](std::string_view, int, std::string_view text) { OnDiagnostic(text); });
    }
}

// Both callbacks capture this, so they are taken out before the members they write to are
// destroyed.
ToolDiagnostics::~ToolDiagnostics() {
    SetErrorBoxHandler({});
    if (!TraceEnabled()) {
        TraceSetSink({});
    }
}

void ToolDiagnostics::OnBox(const std::string& text, const std::string& title) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_HasBox.load(std::memory_order_relaxed)) {
            m_Box = title.empty() ? text : text + " (" + title + ")";
            m_HasBox.store(true, std::memory_order_release);
        }
    }
    // Posted after the lock is released, and for later boxes too, though their text is not kept.
    if (m_Wake != nullptr) {
        m_Wake->PostMessage(WM_ERROR_BOX, 0, 0);
    }
}

void ToolDiagnostics::OnDiagnostic(std::string_view text) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Pending.append(text);
    // "foo" then "bar\n" gives "foobar".
    if (!m_Pending.empty() && m_Pending.back() == '\n') {
        m_Pending.pop_back();
        m_LastDiagnostic = std::move(m_Pending);
        m_Pending.clear();
    }
}

std::string ToolDiagnostics::Reason() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_HasBox.load(std::memory_order_relaxed) ? m_Box : m_LastDiagnostic;
}
