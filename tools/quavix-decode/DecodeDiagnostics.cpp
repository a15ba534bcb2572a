#include "DecodeDiagnostics.h"

#include "platform/Trace.h"

#include <cstdio>

CDecodeDiagnostics::CDecodeDiagnostics(std::function<void(std::string_view)> onTrace) {
    SetErrorBoxHandler([this](const std::string& text, const std::string& title) { OnBox(text, title); });
    const bool tracing = static_cast<bool>(onTrace);
    TraceSetSink([onTrace = std::move(onTrace)](std::string_view source, int, std::string_view text) {
        if (onTrace && source == "ingoerzel") {
            onTrace(text);
        }
    });
    TraceEnable(tracing);
}

CDecodeDiagnostics::~CDecodeDiagnostics() {
    TraceEnable(false);
    TraceSetSink({});
    SetErrorBoxHandler({});
}

void CDecodeDiagnostics::OnBox(const std::string& text, const std::string& title) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Reason.empty()) {
        m_Reason = title.empty() ? text : text + " (" + title + ")";
    }
    m_Failed.store(true, std::memory_order_release);
}

std::string CDecodeDiagnostics::Reason() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Reason;
}

void CDecodeDiagnostics::Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Reason.clear();
    m_Failed.store(false, std::memory_order_release);
}

int DecodeFailure(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "quavix-decode: %s\n", what.c_str());
    return 2;
}
