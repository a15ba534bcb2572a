#include "LiveDecoder.h"

#include "DecodeDetector.h"
#include "DecodeDiagnostics.h"
#include "DecodeLane.h"
#include "DecodeOutput.h"
#include "StampingWnd.h"

#include "tools/common/DeviceListing.h"
#include "tools/common/StopSignals.h"
#include "tools/common/ToolOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

// How often the main thread looks at the signals between messages: soon enough for Ctrl-C,
// rarely enough not to wake a machine that waits for keys. A failure of the device wakes it
// through the queue, and the end of --seconds is waited for exactly.
constexpr auto kPoll = std::chrono::milliseconds(100);

std::string Because(const CDecodeDiagnostics& diagnostics, const char* otherwise) {
    const std::string reason = diagnostics.Reason();
    return reason.empty() ? otherwise : reason;
}

// Writes what the output has printed since the last write; false once writing has failed.
bool PrintTaken(CDecodeOutput& output) {
    std::string text;
    output.TakeText(text);
    return WriteOut(text);
}

// Drains the queue until the time is up, a signal came, the output failed, or the device
// reported a failure. True when it ended for a failure of the device.
bool RunUntilDone(CMessageQueue& queue, CDecodeOutput& output, const CDecodeDiagnostics& diagnostics,
                  double seconds) {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    for (;;) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPoll);
        if (seconds > 0) {
            const auto left = start + limit - std::chrono::steady_clock::now();
            wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0), wait);
        }
        QueuedMessage msg;
        if (queue.GetMessage(msg, wait)) {
            CStampingWnd::Deliver(output, msg);
            if (!PrintTaken(output)) {
                return false;
            }
        }
        if (diagnostics.Failed()) {
            return true;
        }
        if (CStopSignals::Raised() || (seconds > 0 && std::chrono::steady_clock::now() - start >= limit)) {
            return false;
        }
    }
}

} // namespace

int DecodeLive(const DecodeOptions& options) {
    CMessageQueue queue(CStampingWnd::Discard);
    CStampingWnd wnd(queue);
    CDecodeDiagnostics diagnostics(options.trace ? std::function<void(std::string_view)>(
                                                       [&wnd](std::string_view text) { wnd.PostTrace(text); })
                                                 : nullptr);
    CDecodeDetector detector(&wnd, options);
    wnd.m_Detector = &detector;
    detector.SetValidating(!options.UsesDetector());
    // A hand-over posts a message per engine block and decision: the main thread wakes once
    // for all of them.
    detector.HoldWakesPerHandOver(&queue);
    wnd.SetEngineMessagesWanted(options.UsesDetector());

    const int count = detector.GetDeviceCount();
    if (count == 0) {
        return DecodeFailure(NoSoundDevice(SoundDeviceKind::Capture, diagnostics.Failed() ? diagnostics.Reason() : ""));
    }
    const std::string device = "device " + std::to_string(options.device);
    if (options.device >= count) {
        return DecodeFailure(device + ": no such capture device (" + std::to_string(count) +
                             " found; --list-devices shows them)");
    }
    const std::string label = device + " (" + detector.GetDeviceName(options.device) + ")";
    diagnostics.Clear();
    detector.CreateDevice(options.device);
    if (diagnostics.Failed()) {
        return DecodeFailure(label + ": cannot open it: " + diagnostics.Reason());
    }
    detector.SetWaveFormat(options.rate, 2, 16);
    detector.ApplySettings();

    const CStopSignals stopSignals;
    if (!detector.Start()) {
        return DecodeFailure(label + ": cannot start the capture: " + Because(diagnostics, "refused"));
    }
    // The open has set the block length, which the levels of --raw --json need.
    CDecodeOutput output(OutputStyle{options.events, options.trace, options.json, options.UsesDetector(), true,
                                     options.timestamps, {}, 0},
                         options.rate, LevelOffsetDb(options.channel), detector.GetBlockLen());
    const bool failed = RunUntilDone(queue, output, diagnostics, options.seconds);
    detector.Stop();
    if (detector.IsValidating()) {
        detector.FinishValidator(); // the capture has stopped: this thread feeds now
    }
    QueuedMessage msg;
    while (queue.PeekMessage(msg)) {
        CStampingWnd::Deliver(output, msg);
    }
    output.Finish(detector.GetFrameCount());
    PrintTaken(output);
    return failed ? DecodeFailure(label + ": the capture failed: " + diagnostics.Reason()) : 0;
}

int ListDevices() {
    return ListSoundDevices("quavix-decode", SoundDeviceKind::Capture);
}
