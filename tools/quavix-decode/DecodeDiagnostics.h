#pragma once
// quavix-decode's use of the tools' shared diagnostics: the error boxes of the device and file
// layers are recorded, so that the tool can end with one clear line; trace lines other than the
// detector's are dropped, so that standard output carries only what the options ask for.
//
// Threads: constructed and destroyed on the main thread while no device runs; the handlers it
// installs may be called from any thread.
#include "tools/common/ToolDiagnostics.h"
#include "tools/common/ToolFailure.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

class CDecodeDiagnostics : public CToolDiagnostics {
public:
    // onTrace gets the pieces of the detector's trace lines; tracing is on only when given.
    explicit CDecodeDiagnostics(std::function<void(std::string_view)> onTrace)
        : CToolDiagnostics(DetectorTraceOnly{std::move(onTrace)}) {}
};

// Writes "quavix-decode: <what>" on standard error and gives the exit status of a failure, 2.
inline int DecodeFailure(const std::string& what) {
    return ToolFailure("quavix-decode", what);
}

// Writes "quavix-decode: <what>" on standard error: how the input is taken, where the user may
// have meant otherwise; the decoding goes on.
inline void DecodeNote(const std::string& what) {
    ToolNote("quavix-decode", what);
}

// Writes "quavix-decode: <where>: warning: <what>" on standard error; the decoding goes on.
inline void DecodeWarning(const std::string& where, const std::string& what) {
    ToolWarning("quavix-decode", where, what);
}
