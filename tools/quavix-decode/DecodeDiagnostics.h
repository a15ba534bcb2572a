#pragma once
// Where quavix-decode's diagnostics go: the error boxes of the device and file layers are
// recorded, so that the tool can end with one clear line; trace lines other than the
// detector's are dropped, so that standard output carries only what the options ask for.
//
// Threads: constructed and destroyed on the main thread while no device runs; the handlers it
// installs may be called from any thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class CDecodeDiagnostics {
public:
    // onTrace gets the pieces of the detector's trace lines; tracing is on only when given.
    explicit CDecodeDiagnostics(std::function<void(std::string_view)> onTrace);
    ~CDecodeDiagnostics();
    CDecodeDiagnostics(const CDecodeDiagnostics&) = delete;
    CDecodeDiagnostics& operator=(const CDecodeDiagnostics&) = delete;

    // Any thread: whether an error box was asked for since the last Clear.
    bool Failed() const { return m_Failed.load(std::memory_order_acquire); }
    // The first box since the last Clear: "text (title)", or empty.
    std::string Reason() const;
    void Clear();

private:
    void OnBox(const std::string& text, const std::string& title);

    std::atomic<bool> m_Failed{false};
    mutable std::mutex m_Lock;
    std::string m_Reason;
};

// Writes "quavix-decode: <what>" on standard error and gives the exit status of a failure, 2.
int DecodeFailure(const std::string& what);
