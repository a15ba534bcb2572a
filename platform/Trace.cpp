/*
 * Turns trace calls, error results and failed assertions into text and passes each to a
 * replaceable receiver, with standard error as the fallback. Trace checks the enable flag, formats
 * its arguments and hands the text to the installed sink or the default one; DXTraceW skips the
 * flag and may also ask for an error box. Sinks and box handlers are copied under a short lock and
 * called after its release, so a receiver may itself install another. A per-thread line-start
 * flag, shared by the default sink and DXTraceW, decides where prefixes go.
 */
#include "platform/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Constant-initialised, so a trace made by another static initialiser finds it valid.
std::atomic<bool> g_Enabled{false};

// Only the exact value "1" switches tracing on; an unset variable or any other value leaves the
// flag as it was.
struct EnableFromEnvironment {
    EnableFromEnvironment() {
        const char* value = std::getenv("QUAVIX_TRACE");
        if (value != nullptr && std::strcmp(value, "1") == 0) {
            g_Enabled.store(true, std::memory_order_relaxed);
        }
    }
} g_EnableFromEnvironment;

// Function-local statics are built on first use, so another static initialiser may trace or
// install a sink before the ones here have run.
std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<const TraceSink>& SinkSlot() {
    static std::shared_ptr<const TraceSink> sink;
    return sink;
}

std::shared_ptr<const TraceSink> CurrentSink() {
    std::lock_guard<std::mutex> guard(SinkLock());
    return SinkSlot();
}

// One line may be built by several trace calls of one thread; only its first fragment gets
// the source prefix.
thread_local bool t_AtLineStart = true;

void WriteToStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string Prefix(std::string_view source, int line) {
    std::string prefix(source);
    prefix += '(';
    prefix += std::to_string(line);
    prefix += "): ";
    return prefix;
}

void DefaultSink(std::string_view source, int line, std::string_view text) {
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        if (t_AtLineStart) {
            out += Prefix(source, line);
        }
        const auto end = text.find('\n', begin);
        const auto stop = end == std::string_view::npos ? text.size() : end + 1;
        out.append(text.substr(begin, stop - begin));
        t_AtLineStart = end != std::string_view::npos;
        begin = stop;
    }
    WriteToStandardError(out);
}

void Emit(std::string_view source, int line, std::string_view text) {
    if (const auto sink = CurrentSink()) {
        (*sink)(source, line, text);
    } else {
        DefaultSink(source, line, text);
    }
}

std::string FormatV(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    // vsnprintf uses up the list it is given, so the first pass takes the copy and leaves args for
    // a second. The result excludes the terminator: 511 characters still fit in small, 512 go to
    // large.
    const int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0) {
        return {};
    }
    if (static_cast<std::size_t>(needed) < sizeof(small)) {
        return std::string(small, static_cast<std::size_t>(needed));
    }
    std::string large(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, args);
    large.resize(static_cast<std::size_t>(needed));
    return large;
}

std::mutex& BoxLock() {
    static std::mutex lock;
    return lock;
}
ErrorBoxHandler& BoxHandler() {
    static ErrorBoxHandler handler;
    return handler;
}

void DefaultErrorBox(const std::string& text, const std::string& title) {
    WriteToStandardError(title + ": " + text + "\n");
}

void DefaultAssert(const char* source, int line, const char* expression) {
    WriteToStandardError(Prefix(source, line) + "assertion failed: " + expression + "\n");
    std::abort();
}

std::atomic<AssertHandler> g_AssertHandler{nullptr};

} // namespace

bool TraceEnabled() {
    return g_Enabled.load(std::memory_order_relaxed);
}

void TraceEnable(bool on) {
    g_Enabled.store(on, std::memory_order_relaxed);
}

void TraceSetSink(TraceSink sink) {
    auto shared = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> guard(SinkLock());
    SinkSlot() = std::move(shared);
}

void Trace(const char* source, int line, const char* format, ...) {
    if (!TraceEnabled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    Emit(source, line, text);
}

void SetErrorBoxHandler(ErrorBoxHandler handler) {
    std::lock_guard<std::mutex> guard(BoxLock());
    BoxHandler() = std::move(handler);
}

void ShowErrorBox(const std::string& text, const std::string& title) {
    ErrorBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(BoxLock());
        handler = BoxHandler();
    }
    if (handler) {
        handler(text, title);
    } else {
        DefaultErrorBox(text, title);
    }
}

HRESULT DXTraceW(const char* source, int line, HRESULT hr, const char* text, bool popUp) {
    const std::string name = DXGetErrorString(hr);
    char code[16];
    // The unsigned cast shows a negative code as its eight hex digits: -2147467259 prints as
    // 0x80004005.
    std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    const std::string body = std::string(text != nullptr ? text : "") + " hr=" + code + " (" + name + ")\n";
    if (const auto sink = CurrentSink()) {
        (*sink)(source, line, body);
    } else {
        // The diagnostic stands on a line of its own even when a trace line is half built.
        std::string out = t_AtLineStart ? std::string() : std::string("\n");
        out += Prefix(source, line) + body;
        // The body ends with a newline, so this thread's next fragment needs a prefix.
        t_AtLineStart = true;
        WriteToStandardError(out);
    }
    if (popUp) {
        ShowErrorBox(text != nullptr ? text : "", name);
    }
    return hr;
}

// Returns null while the default is in place; passing that null back restores it.
AssertHandler SetAssertHandler(AssertHandler handler) {
    return g_AssertHandler.exchange(handler);
}

// Control comes back to the caller when an installed handler returns; DefaultAssert aborts
// instead.
void AssertFailed(const char* source, int line, const char* expression) {
    const AssertHandler handler = g_AssertHandler.load();
    (handler != nullptr ? handler : DefaultAssert)(source, line, expression);
}
