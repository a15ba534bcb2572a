/*
 * Joins the text fragments traced by the source ingoerzel into whole lines and hands out copies of
 * them, with a mutex so that tracing and reading may happen on different threads.
 */
#pragma once
// Collects the detector's trace lines for the life of the object, with tracing switched on.
#include "platform/Trace.h"

#include <mutex>
#include <string>
#include <vector>

class CTraceCapture {
public:
    CTraceCapture() {
        TraceSetSink([this](std::string_view source, int, std::string_view text) {
            if (source != "ingoerzel") {
                return;
            }
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Partial.append(text);
            // One call may bring part of a line or several lines; an unfinished rest waits in
            // m_Partial and is not reported.
            for (auto end = m_Partial.find('\n'); end != std::string::npos; end = m_Partial.find('\n')) {
                m_Lines.push_back(m_Partial.substr(0, end + 1));
                m_Partial.erase(0, end + 1);
            }
        });
        TraceEnable(true);
    }
    ~CTraceCapture() {
        // The sink holds this, so it must be gone before the members are.
        TraceEnable(false);
        TraceSetSink({});
    }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Lines;
    }

private:
    std::mutex m_Lock;
    std::string m_Partial;
    std::vector<std::string> m_Lines;
};
