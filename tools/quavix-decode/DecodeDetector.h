#pragma once
// The detector as quavix-decode drives it: the command line's settings applied where the
// dialog would apply its own, and a way to feed a stream without a capture buffer.
#include "DecodeOptions.h"
#include "detector/ValidatingDetector.h"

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

private:
    void ApplyThreshold();

    const DecodeOptions& m_Options;
};
