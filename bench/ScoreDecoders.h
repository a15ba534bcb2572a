#pragma once
// The decoders that the quality benches score side by side (the key validator, the detector's
// own decisions, spandsp's dtmf_rx and multimon-ng), each over the same mono 16-bit samples,
// and the matching of what they found with what was sent. One thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace score {

struct Found {
    char key = 0;
    double startMs = 0;
    double endMs = -1; // -1: the decoder gives no end
};
struct Truth {
    char key = 0;
    double startMs = 0;
    double endMs = 0;
};
using Mono = std::vector<std::int16_t>;

std::vector<Found> RunValidator(const Mono& mono, std::uint32_t rate);
// Presses as the detector's decisions make them: a run of accepting decisions of one key.
std::vector<Found> RunRaw(const Mono& mono, std::uint32_t rate);
std::vector<Found> RunSpandsp(const Mono& mono, std::uint32_t rate);
// multimon-ng takes 22050 Hz only; the samples must be at that rate.
std::vector<Found> RunMultimon(const Mono& mono, std::uint32_t rate);
bool MultimonInstalled();

// Found presses paired with the truth in order (the longest common subsequence of keys); the
// rest of the found are extra.
struct Match {
    int matched = 0;
    int extra = 0;
    std::vector<double> startErr;
    std::vector<double> endErr;
};
Match Compare(const std::vector<Truth>& truth, const std::vector<Found>& found);

// The keys of a call: one "KEY START_MS END_MS" line per key.
std::vector<Truth> ReadTruth(const std::filesystem::path& path);
// Raw signed 16-bit little-endian mono samples.
Mono ReadRaw(const std::filesystem::path& path);

} // namespace score
