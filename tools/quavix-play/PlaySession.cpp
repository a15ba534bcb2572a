#include "PlaySession.h"

#include "CountingPlayer.h"
#include "StopSignals.h"
#include "ToolDiagnostics.h"

#include "platform/MessageQueue.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string WithReason(const std::string& message, const ToolDiagnostics& diagnostics) {
    const std::string reason = diagnostics.Reason();
    return reason.empty() ? message : message + ": " + reason;
}

// Runs until the rule, a signal or a failure ends the run. True when the run ended normally.
bool RunUntilStop(CCountingPlayer& player, CMessageQueue& queue, const ToolDiagnostics& diagnostics,
                  const PlaySession::StopRule& rule, bool& timedOut) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const std::uint64_t target = rule.heardBytes ? *rule.heardBytes + player.BufferBytes() : 0;
    MSG msg;
    for (;;) {
        queue.GetMessage(msg, kPollInterval);
        if (diagnostics.HasBox()) {
            return false;
        }
        if (StopSignals::Raised() || (rule.seconds && elapsed() >= *rule.seconds) ||
            (rule.heardBytes && player.Played() >= target)) {
            return true;
        }
        if (rule.heardBytes && elapsed() >= rule.giveUpSeconds) {
            timedOut = true;
            return false;
        }
    }
}

} // namespace

int PlaySession::Fail(const std::string& message) {
    std::fprintf(stderr, "quavix-play: %s\n", message.c_str());
    return 2;
}

int PlaySession::ListDevices() {
    CMessageQueue queue;
    ToolDiagnostics diagnostics(&queue);
    CCountingPlayer player(&queue);
    const int count = player.GetDeviceCount();
    if (count == 0 && diagnostics.HasBox()) {
        return Fail(WithReason("cannot list the playback devices", diagnostics));
    }
    for (int i = 0; i < count; ++i) {
        std::printf("%d %s\n", i, player.GetDeviceName(i).c_str());
    }
    return 0;
}

int PlaySession::Play(const std::string& file, std::optional<int> device, const StopRule& rule) {
    CMessageQueue queue;
    ToolDiagnostics diagnostics(&queue);
    CCountingPlayer player(&queue);
    const int count = player.GetDeviceCount();
    if (count == 0) {
        return Fail(WithReason("no playback device", diagnostics));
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
    if (diagnostics.HasBox()) {
        return Fail(WithReason("cannot open " + name, diagnostics));
    }
    CWaveSettings settings = player.GetSettings();
    settings.m_FileName = file;
    player.ChangeSettings(settings);
    if (!player.Start()) {
        return Fail(diagnostics.HasBox() ? WithReason("cannot play on " + name, diagnostics)
                                         : "cannot play on " + name + ": the device is not available");
    }
    bool timedOut = false;
    const bool ok = RunUntilStop(player, queue, diagnostics, rule, timedOut);
    player.Stop();
    if (timedOut) {
        return Fail(name + " did not play the sequence in time");
    }
    return ok ? 0 : Fail(WithReason("playback failed on " + name, diagnostics));
}
