// bench_redact_score MATERIAL-DIR PATH...: the key masker on a call sent through each path (the
// material of bench/score-paths.sh), judged by the decoders that must find nothing afterwards:
// quavix's validated and plain rules, spandsp's dtmf_rx and multimon-ng. A key left is a key a
// decoder finds in a keyed stretch of the masked call (each key's tone from 50 ms before it to
// 300 ms after it, where its echo and its room sound; everything else silenced, so that a key a
// decoder calls in the speech elsewhere is talk-off, not a key left). Beside it, the share of
// non-key audio masked: on the call's speech alone and on the music through the same path.
// Prints one Markdown table.
#include "bench/ScoreDecoders.h"
#include "redact/MemoryRedact.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace score;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 8000;
constexpr double kBeforeMs = 50.0;
constexpr double kAfterMs = 300.0;

struct Decoder {
    const char* name;
    std::function<std::vector<Found>(const Mono&, std::uint32_t)> run;
    bool at22050; // multimon-ng takes 22050 Hz only
};

// How a path moves the keys in time: speed+1% plays the call 1 % faster.
double TimeScale(const std::string& path) {
    return path == "speed+1%" ? 1 / 1.01 : 1.0;
}

// The keyed stretches of samples kept, everything else silenced.
Mono Keyed(const Mono& samples, const std::vector<Truth>& truth, double scale) {
    Mono kept(samples.size(), 0);
    for (const Truth& t : truth) {
        const auto from = static_cast<std::size_t>(std::max(0.0, (t.startMs * scale - kBeforeMs) * kRate / 1000));
        const auto to =
            std::min(samples.size(), static_cast<std::size_t>((t.endMs * scale + kAfterMs) * kRate / 1000));
        for (std::size_t i = from; i < to; ++i) {
            kept[i] = samples[i];
        }
    }
    return kept;
}

// 8 kHz samples at 22050 Hz, resampled by sox as bench/score-paths.sh does for multimon-ng.
Mono To22050(const Mono& samples) {
    const fs::path dir = fs::temp_directory_path();
    const std::string own = std::to_string(getpid()); // benches of other checkouts may run beside it
    const fs::path in = dir / ("quavix-redact-score-8000-" + own + ".raw");
    const fs::path out = dir / ("quavix-redact-score-22050-" + own + ".raw");
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    const std::string raw = " -t raw -c 1 -b 16 -e signed-integer ";
    const std::string command = "sox -q -V1" + raw + "-r 8000 '" + in.string() + "'" + raw + "-r 22050 '" +
                                out.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return ReadRaw(out);
}

int Keys(const Decoder& d, const Mono& samples) {
    if (d.at22050) {
        const Mono resampled = To22050(samples);
        return static_cast<int>(d.run(resampled, 22050).size());
    }
    return static_cast<int>(d.run(samples, kRate).size());
}

// The share of the samples masked, in per cent; -1 when the part is missing.
double MaskedShare(const fs::path& file) {
    if (!fs::exists(file)) {
        return -1;
    }
    const Mono samples = ReadRaw(file);
    const RedactReport r = RedactInPlace(Mono(samples).data(), samples.size(), 1, kRate, {});
    std::uint64_t masked = 0;
    for (const RedactSpan& s : r.masked) {
        masked += s.endFrame - s.startFrame;
    }
    return samples.empty() ? 0.0 : 100.0 * static_cast<double>(masked) / static_cast<double>(samples.size());
}

std::string Share(double percent) {
    if (percent < 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", percent);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_redact_score MATERIAL-DIR PATH...\n");
        return 2;
    }
    const fs::path material = argv[1];
    const std::vector<Truth> truth = ReadTruth(material / "truth.txt");
    if (truth.empty()) {
        std::fprintf(stderr, "bench_redact_score: no keys in %s\n", (material / "truth.txt").c_str());
        return 2;
    }
    std::vector<Decoder> decoders = {
        {"quavix", RunValidator, false}, {"quavix --raw", RunRaw, false}, {"spandsp", RunSpandsp, false}};
    if (MultimonInstalled()) {
        decoders.push_back({"multimon-ng", RunMultimon, true});
    }
    std::printf("%zu keys; keys found in the keyed stretches before masking -> keys left after it, per decoder "
                "(goal 0); non-key audio masked on the call's speech and on music through the path (goal at "
                "most 2 %% each)\n\n| path |",
                truth.size());
    for (const Decoder& d : decoders) {
        std::printf(" %s |", d.name);
    }
    std::printf(" speech masked | music masked |\n|---|");
    for (std::size_t i = 0; i < decoders.size(); ++i) {
        std::printf("---|");
    }
    std::printf("---|---|\n");
    int leftInAll = 0;
    for (int a = 2; a < argc; ++a) {
        const fs::path dir = material / "paths" / argv[a];
        const fs::path callFile = dir / "call-8000.raw";
        std::printf("| %s |", argv[a]);
        if (!fs::exists(callFile)) {
            std::printf(" no material |\n");
            continue;
        }
        const Mono call = ReadRaw(callFile);
        const RedactedSamples r = RedactSamples(call.data(), call.size(), 1, kRate, {});
        const Mono before = Keyed(call, truth, TimeScale(argv[a]));
        const Mono after = Keyed(r.samples, truth, TimeScale(argv[a]));
        for (const Decoder& d : decoders) {
            const int left = Keys(d, after);
            leftInAll += left;
            std::printf(" %d -> %d |", Keys(d, before), left);
        }
        std::printf(" %s | %s |\n", Share(MaskedShare(dir / "talk-8000.raw")).c_str(),
                    Share(MaskedShare(dir / "music-8000.raw")).c_str());
        std::fflush(stdout);
    }
    std::printf("\nkeys left in all: %d\n", leftInAll);
    return 0;
}
