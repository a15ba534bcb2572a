#pragma once
// Helpers of the quavix-decode end-to-end tests: running the program, wave files in a
// temporary folder, and the parsed output.
#include "tests/support/DtmfSignal.h"
#include "tests/support/Process.h"
#include "tests/support/TextLines.h"
#include "tests/support/ToolProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace decode_test {

using quavix::test::Lines;

inline std::string Program(const std::string& name) {
    return quavix::test::ToolProgram(name);
}

inline quavix::test::ProcessResult Decode(const std::vector<std::string>& args, const std::string& input = {},
                                          const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{Program("quavix-decode")};
    argv.insert(argv.end(), args.begin(), args.end());
    return quavix::test::RunProcess(argv, input, environment);
}

// A folder of its own for each test program run, removed at the end.
class TempFolder {
public:
    TempFolder() {
        m_Path = std::filesystem::temp_directory_path() /
                 ("quavix-decode-test-" + std::to_string(Engine()()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    // UTF-8 both ways, as the programs take names (string() would use Windows' local code page).
    std::string File(const std::string& name) const {
        const auto* begin = reinterpret_cast<const char8_t*>(name.data());
        const std::u8string path = (m_Path / std::u8string(begin, begin + name.size())).u8string();
        return std::string(path.begin(), path.end());
    }

private:
    // Seeded afresh in every run: an unseeded generator names the same folders in every
    // process, and test programs of several presets or checkouts run at the same time.
    static std::mt19937_64& Engine() {
        static std::mt19937_64 engine(std::random_device{}() ^ static_cast<std::uint64_t>(getpid()));
        return engine;
    }

    std::filesystem::path m_Path;
};

// One line of --events or --trace output.
struct Event {
    enum Kind { Magnitudes, Maximum, Key, Trace, Other } kind = Other;
    std::uint64_t n = 0;
    double p[8] = {}; // Magnitudes; Trace: the eight powers as printed
    double value = 0; // Maximum
    char key = 0;     // Key; Trace: the character
    bool see = false; // Trace
    std::string line;
};

inline Event ParseEvent(const std::string& line) {
    Event e;
    e.line = line;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "MAGNITUDES") {
        e.kind = Event::Magnitudes;
        in >> e.n;
        for (double& v : e.p) {
            std::string number;
            in >> number;
            v = std::strtod(number.c_str(), nullptr); // strtod: exact round trip of %.17g
        }
    } else if (word == "MAXIMUM") {
        e.kind = Event::Maximum;
        std::string number;
        in >> e.n >> number;
        e.value = std::strtod(number.c_str(), nullptr);
    } else if (word == "KEY") {
        e.kind = Event::Key;
        in >> e.n >> e.key;
    } else if (line.rfind("see:", 0) == 0 && line.size() > 11) {
        e.kind = Event::Trace;
        e.see = line[4] == '1';
        e.key = line[11];
        const auto peaks = line.find("peaks:");
        std::istringstream powers(line.substr(line.find(' ', peaks)));
        for (double& v : e.p) {
            powers >> v;
        }
    }
    return e;
}

inline std::vector<Event> ParseEvents(const std::string& out) {
    std::vector<Event> events;
    for (const std::string& line : Lines(out)) {
        events.push_back(ParseEvent(line));
    }
    return events;
}

// The key presses of the default output: (seconds, key) per line.
inline std::vector<std::pair<double, char>> ParsePresses(const std::string& out) {
    std::vector<std::pair<double, char>> presses;
    for (const std::string& line : Lines(out)) {
        std::istringstream in(line);
        double seconds = -1;
        char key = 0;
        in >> seconds >> key;
        presses.emplace_back(seconds, key);
    }
    return presses;
}

inline std::string Keys(const std::vector<std::pair<double, char>>& presses) {
    std::string keys;
    for (const auto& p : presses) {
        keys += p.second;
    }
    return keys;
}

} // namespace decode_test
