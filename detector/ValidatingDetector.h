#pragma once
// The detector with the key validator beside it: the engine and its messages exactly as
// CInGoerzel's, and, while validating, the same frames to the validator, whose presses go to
// the owner as WM_DTMF_PRESS.
//
// Threads: as CInGoerzel. OnData and FinishValidator on the capture thread (or the one thread
// feeding a stream); OpenDevice on the UI thread with m_Mutex held; SetValidating and
// IsValidating on any thread, without a lock.
#include "detector/InGoerzel.h"
#include "detector/KeyValidator.h"

#include <atomic>

class CValidatingDetector : public CInGoerzel, private IKeyPressSink {
public:
    // UI thread. Owner receives CInGoerzel's messages and, while validating, WM_DTMF_PRESS.
    explicit CValidatingDetector(CWnd* owner);
    // UI thread. Stops the capture first: the validator goes before the base's destructor
    // would stop the capture thread, which may still be inside OnData.
    ~CValidatingDetector() override;

    // Any thread, no lock (one relaxed atomic). Off by default; off costs nothing per frame.
    void SetValidating(bool on);
    bool IsValidating() const;

    // Capture thread (or the feeding thread), m_Mutex held by the capture device: the
    // engine's OnData, then the same frames to the validator when validating. Rule: no
    // allocation, lock or logging per frame; one press record per press, posted without waiting.
    bool OnData(const void* data, std::int32_t bytes) override;
    // UI thread, m_Mutex held by Open: the engine's open, then PrepareValidator.
    void OpenDevice() override;
    // Restarts the validator at the format's rate, for feeding OnData from a file or stream
    // (after PrepareEngine). UI thread or the feeding thread before it feeds; takes m_Mutex.
    void PrepareValidator();
    // The feeding thread at the end of the stream, or the UI thread once the capture has
    // stopped: reports a press still sounding. Takes m_Mutex.
    void FinishValidator();
    // The feeding thread (settings and queries as CKeyValidator allows).
    CKeyValidator& Validator() { return m_Validator; }

private:
    // Feeding thread: posts a heap copy; a refused post frees it.
    void OnKeyPress(const CKeyPress& press) override;

    std::atomic<bool> m_Validating{false};
    CKeyValidator m_Validator{this};
};
