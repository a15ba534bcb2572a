// bench_path_score MATERIAL-DIR PATH...: keys found, extra keys and talk-off for the key
// validator, spandsp's dtmf_rx and multimon-ng on a call sent through each path, as one
// Markdown table. MATERIAL-DIR is made by bench/score-paths.sh: truth.txt (one
// "KEY START_MS END_MS" line per key of the call) and, per path, paths/PATH/PART-RATE.raw
// (PART call, talk or music; RATE 8000, and 22050 for multimon-ng), raw signed 16-bit mono.
// With QUAVIX_PATH_DETAIL set, the keys each decoder missed or added are listed below.
#include "bench/ScoreDecoders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace score;
namespace fs = std::filesystem;

struct Decoder {
    const char* name;
    std::uint32_t rate;
    std::function<std::vector<Found>(const Mono&, std::uint32_t)> run;
};

// Keys found in a talk-off part through the path, or -1 when the part is missing.
int TalkOff(const Decoder& d, const fs::path& dir, const char* part) {
    const fs::path file = dir / (std::string(part) + "-" + std::to_string(d.rate) + ".raw");
    if (!fs::exists(file)) {
        return -1;
    }
    return static_cast<int>(d.run(ReadRaw(file), d.rate).size());
}

// What a decoder missed and added, in time order, for the detail list.
std::string Differences(const std::vector<Truth>& truth, const std::vector<Found>& found) {
    std::string sent;
    std::string got;
    for (const Truth& t : truth) {
        sent += t.key;
    }
    for (const Found& f : found) {
        got += f.key;
    }
    return "sent " + sent + "\n      got  " + got;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_path_score MATERIAL-DIR PATH...\n");
        return 2;
    }
    const fs::path material = argv[1];
    const std::vector<Truth> truth = ReadTruth(material / "truth.txt");
    if (truth.empty()) {
        std::fprintf(stderr, "bench_path_score: no keys in %s\n", (material / "truth.txt").c_str());
        return 2;
    }
    std::vector<Decoder> decoders = {{"Quavix", 8000, RunValidator}, {"spandsp", 8000, RunSpandsp}};
    if (MultimonInstalled()) {
        decoders.push_back({"multimon-ng", 22050, RunMultimon});
    }
    const bool detail = std::getenv("QUAVIX_PATH_DETAIL") != nullptr;
    std::printf("%zu keys; talk-off: keys on the call without its keys (speech) + on the music\n\n",
                truth.size());
    std::printf("| path |");
    for (const Decoder& d : decoders) {
        std::printf(" %s found | extra | talk-off |", d.name);
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < decoders.size(); ++i) {
        std::printf("---|---|---|");
    }
    std::printf("\n");
    std::string details;
    for (int a = 2; a < argc; ++a) {
        const fs::path dir = material / "paths" / argv[a];
        std::printf("| %s |", argv[a]);
        for (const Decoder& d : decoders) {
            const fs::path call = dir / ("call-" + std::to_string(d.rate) + ".raw");
            if (!fs::exists(call)) {
                std::printf(" - | - | - |");
                continue;
            }
            const std::vector<Found> found = d.run(ReadRaw(call), d.rate);
            const Match m = Compare(truth, found);
            const int speech = TalkOff(d, dir, "talk");
            const int music = TalkOff(d, dir, "music");
            std::string talk = speech < 0 ? "-" : std::to_string(speech);
            if (music >= 0) {
                talk += " + " + std::to_string(music);
            }
            std::printf(" %d | %d | %s |", m.matched, m.extra, talk.c_str());
            if (detail && (m.matched < static_cast<int>(truth.size()) || m.extra > 0)) {
                details +=
                    std::string(argv[a]) + " " + d.name + ":\n      " + Differences(truth, found) + "\n";
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (!details.empty()) {
        std::printf("\n%s", details.c_str());
    }
    return 0;
}
