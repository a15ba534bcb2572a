/*
 * Plays one sound file on a chosen device until a stop rule, a signal or a failure ends the run.
 * Play opens the device, hands it the file and starts it, then RunUntilStop polls the queue, the
 * diagnostics and the player's byte count. The device is stopped before the result is turned into
 * an exit status or a one-line failure.
 */
#include "PlaySession.h"

#include "CountingPlayer.h"

#include "platform/MessageQueue.h"
#include "tools/common/DeviceListing.h"
#include "tools/common/StopSignals.h"
#include "tools/common/ToolDiagnostics.h"
#include "tools/common/ToolFailure.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string WithReason(const std::string& message, const CToolDiagnostics& diagnostics) {
    const std::string reason = diagnostics.Reason();
    return reason.empty() ? message : message + ": " + reason;
}

// Runs until the rule, a signal or a failure ends the run. True when the run ended normally.
bool RunUntilStop(CCountingPlayer& player, CMessageQueue& queue, const CToolDiagnostics& diagnostics,
                  const PlaySession::StopRule& rule, bool& timedOut) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // One ring more than the sequence, so that its end has left the buffer before the stop. A key
    // of 120 ms at 8000 Hz is 960 stereo frames or 3840 bytes; with a ring of 16000 bytes the
    // target is 19840.
    const std::uint64_t target = rule.heardBytes ? *rule.heardBytes + player.BufferBytes() : 0;
    QueuedMessage msg;
    for (;;) {
        queue.GetMessage(msg, kPollInterval);
        // Looked at first, so that a device failure is not taken for a normal end when a signal or
        // time limit falls in the same round.
        if (diagnostics.Failed()) {
            return false;
        }
        if (CStopSignals::Raised() || (rule.seconds && elapsed() >= *rule.seconds) ||
            (rule.heardBytes && player.Played() >= target)) {
            return true;
        }
        // Comes after the target test, so a sequence that completes right at the deadline still
        // counts as heard.
        if (rule.heardBytes && elapsed() >= rule.giveUpSeconds) {
            timedOut = true;
            return false;
        }
    }
}

} // namespace

int PlaySession::Fail(const std::string& message) {
    return ToolFailure("quavix-play", message);
}

int PlaySession::Play(const std::string& file, std::optional<int> device, const StopRule& rule) {
    // Declared first and so destroyed last: the diagnostics and the player both hold its address.
    CMessageQueue queue;
    CToolDiagnostics diagnostics(&queue);
    CCountingPlayer player(&queue);
    const int count = player.GetDeviceCount();
    if (count == 0) {
        return Fail(NoSoundDevice(SoundDeviceKind::Playback, diagnostics.Reason()));
    }
    const int index = device.value_or(0);
    if (index >= count) {
        return Fail("device " + std::to_string(index) + " out of range: there are " + std::to_string(count) +
                    " playback devices (see --list-devices)");
    }
    const std::string name = "device " + std::to_string(index) + " (" + player.GetDeviceName(index) + ")";
    if (index != 0) {
        player.CreateDevice(index); // the list's first query created device 0
    }
    if (diagnostics.Failed()) {
        return Fail(WithReason("cannot open " + name, diagnostics));
    }
    CWaveSettings settings = player.GetSettings();
    settings.m_FileName = file;
    player.ChangeSettings(settings);
    const CStopSignals stopSignals; // until the device has stopped
    if (!player.Start()) {
        // Start can fail without a recorded diagnostic, so that case gets a message of its own.
        return Fail(diagnostics.Failed() ? WithReason("cannot play on " + name, diagnostics)
                                         : "cannot play on " + name + ": the device is not available");
    }
    bool timedOut = false;
    const bool ok = RunUntilStop(player, queue, diagnostics, rule, timedOut);
    player.Stop();
    // Tested before ok, which is false on a timeout as well.
    if (timedOut) {
        return Fail(name + " did not play the sequence in time");
    }
    return ok ? 0 : Fail(WithReason("playback failed on " + name, diagnostics));
}
