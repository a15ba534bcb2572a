#pragma once
// The detector as quavix-decode drives it: the command line's settings applied where the
// dialog would apply its own, and a way to feed a stream without a capture buffer.
#include "DecodeOptions.h"
#include "detector/ValidatingDetector.h"
#include "platform/MessageQueue.h"

class CDecodeDetector : public CValidatingDetector {
public:
    CDecodeDetector(CWnd* owner, const DecodeOptions& options); // main thread
    ~CDecodeDetector() override;                                // main thread: stops first

    // Main thread, m_Mutex held by Open: the detector's open, then --threshold, which would
    // otherwise be replaced by the table value of the rate.
    void OpenDevice() override;
    // Main thread, not while capturing: as a device open would prepare the engine for a
    // 16-bit stereo stream at rate, then the options.
    void PrepareStream(std::uint32_t rate);
    // Main thread, before Start: channel mode, twist, signal/noise and kernel (they survive an open).
    void ApplySettings();
    // Main thread, before Start: the queue whose owner the posts of one hand-over wake once,
    // at its end (null: every post wakes it).
    void HoldWakesPerHandOver(CMessageQueue* queue) { m_WakeQueue = queue; }

    // Capture thread (or the thread that feeds a stream), under m_Mutex when capturing: the
    // detector's OnData inside one wake hold of the queue.
    bool OnData(const void* data, std::int32_t bytes) override;

private:
    void ApplyThreshold();

    const DecodeOptions& m_Options;
    CMessageQueue* m_WakeQueue = nullptr;
};
