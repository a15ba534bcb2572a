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
// Installs a sink (empty: the default standard-error sink). Any thread; takes the channel's short
// lock, which traces also take briefly to copy the sink (never while calling it).
void TraceSetSink(TraceSink sink);

// printf-style trace call. Any thread; formats only when tracing is enabled.
void Trace(const char* source, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#define QTRACE(source, ...) ::Trace((source), __LINE__, __VA_ARGS__)

// The error-box service. A box has a title (for device errors: the symbolic name of the result
// code) and a text. The default handler writes "<title>: <text>" to standard error; the desktop
// program installs real modal boxes. The handler is called on the thread that asks for the box,
// with no lock of this service held.
//
// The rule that keeps error boxes free of deadlock: a handler never makes the calling thread
// wait for the user-interface thread. Boxes are asked for while the device mutex is held (by
// Open and StartStreaming on the user-interface thread, and by a capture thread in its
// notification handler); if a worker holding the mutex waited for the user-interface thread
// while that thread waited for the mutex in Stop, neither would move again. A GUI handler
// therefore posts the box to its own thread and returns at once; only on the user-interface
// thread itself may it show the box modally.
using ErrorBoxHandler = std::function<void(const std::string& text, const std::string& title)>;
// Installs a handler (empty: the default). Any thread; takes the service's short lock. A box
// asked for concurrently goes to either the old or the new handler.
void SetErrorBoxHandler(ErrorBoxHandler handler);
// Asks for an error box. Any thread; copies the handler under the service's short lock and calls
// it with no lock held.
void ShowErrorBox(const std::string& text, const std::string& title);

// The error-trace facility: always writes one diagnostic line with the source, line, code,
// the code's name and the text (to standard error unless a sink is installed, enabled or not);
// with popUp it also asks the error-box service for a box (title: the code's name, text: the
// failed call). Returns hr. Any thread.
HRESULT DXTraceW(const char* source, int line, HRESULT hr, const char* text, bool popUp);

#define QDXTRACE(source, hr, text, popUp) ::DXTraceW((source), __LINE__, (hr), (text), (popUp))

// Programming errors (a device without an owner window) checked in debug builds. The default
// handler writes "<source>(<line>): assertion failed: <expression>" to standard error and aborts;
// a test that drives such an error on purpose installs a handler that returns, and the code then
// goes on with its release-build behaviour. Install before other threads run.
using AssertHandler = void (*)(const char* source, int line, const char* expression);
// Installs a handler (null: the default). Returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);
void AssertFailed(const char* source, int line, const char* expression);

#ifndef NDEBUG
#define QASSERT(source, condition)                                                                           \
    ((condition) ? static_cast<void>(0) : ::AssertFailed((source), __LINE__, #condition))
#else
#define QASSERT(source, condition) static_cast<void>(0)
#endif
