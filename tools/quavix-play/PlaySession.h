#pragma once
// One run of the playback device for quavix-play: choose the device, stream a file, stop on a
// rule, a signal or a reported failure. Main thread; the device's worker refills meanwhile.
#include <cstdint>
#include <optional>
#include <string>

class PlaySession {
public:
    struct StopRule {
        std::optional<double> seconds;           // wall clock since the start
        std::optional<std::uint64_t> heardBytes; // bytes of the file that must pass the play
                                                 // position, plus one ring of latency
        double giveUpSeconds = 0;                // with heardBytes: fail when not heard by then
    };

    // Plays file in a loop on the device (default 0) until the rule says stop. Exit status.
    static int Play(const std::string& file, std::optional<int> device, const StopRule& rule);

    // One line on standard error, "quavix-play: <message>"; returns exit status 2.
    static int Fail(const std::string& message);
};
