#pragma once
// The debug trace channel and the error-trace facility.
//
// Trace lines are silent unless tracing is enabled (QUAVIX_TRACE=1 in the environment, or
// TraceEnable). Enabled traces go to the sink: by default standard error, each line prefixed
// with its source and line number; tests and tools install their own sink.
#include "platform/Result.h"

#include <functional>
#include <string>
#include <string_view>

// Receives each trace call: source file name ("basewave"), line, and the formatted text,
// which may be a fragment of a line (a line ends with '\n'). May be called from any thread.
using TraceSink = std::function<void(std::string_view source, int line, std::string_view text)>;

// Any thread. Cheap when tracing is off: one relaxed atomic load.
bool TraceEnabled();
void TraceEnable(bool on);
// Installs a sink (empty: the default standard-error sink). Not while other threads trace.
void TraceSetSink(TraceSink sink);

// printf-style trace call. Any thread; formats only when tracing is enabled.
void Trace(const char* source, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#define QTRACE(source, ...) ::Trace((source), __LINE__, __VA_ARGS__)

// The error-box service. A box has a title (for device errors: the symbolic name of the result
// code) and a text. The default handler writes both to standard error; the desktop program
// installs real modal boxes. The handler is called on the thread that asks for the box.
using ErrorBoxHandler = std::function<void(const std::string& text, const std::string& title)>;
// Installs a handler (empty: the default). Call before device threads run.
void SetErrorBoxHandler(ErrorBoxHandler handler);
// Asks for an error box. Any thread; never waits for the user-interface thread.
void ShowErrorBox(const std::string& text, const std::string& title);

// The error-trace facility: always writes one diagnostic line with the source, line, code,
// the code's name and the text (to standard error unless a sink is installed, enabled or not);
// with popUp it also asks the error-box service for a box (title: the code's name, text: the
// failed call). Returns hr. Any thread.
HRESULT DXTraceW(const char* source, int line, HRESULT hr, const char* text, bool popUp);

#define QDXTRACE(source, hr, text, popUp) ::DXTraceW((source), __LINE__, (hr), (text), (popUp))
