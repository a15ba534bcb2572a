/*
 * Holds the parsing of the options the tools share. A short name is first mapped to its long one,
 * so that the later comparisons deal with long names alone; values are range-checked before they
 * reach InputOptions, and a rejected one leaves the options as they were.
 */
#include "tools/common/InputOptions.h"

#include "detector/SampleRates.h"
#include "tools/common/NumberText.h"

#include <algorithm>
#include <utility>
#include <thread>

int InputOptions::Workers(std::size_t files) const {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const int n = jobs > 0 ? jobs : static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    // With jobs 8, 3 files give 3 workers and 0 files still give 1.
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), std::max<std::size_t>(files, 1)));
}

std::string LongInputOption(const std::string& name) {
    for (const auto& [brief, full] : {std::pair{"-r", "--rate"}, std::pair{"-f", "--format"},
                                      std::pair{"-c", "--channels"}, std::pair{"-j", "--jobs"}}) {
        if (name == brief) {
            return full;
        }
    }
    return name;
}

bool IsInputOption(const std::string& name) {
    const std::string full = LongInputOption(name);
    for (const char* n : {"--rate", "--format", "--channels", "--jobs", "--files-from"}) {
        if (full == n) {
            return true;
        }
    }
    return false;
}

// A name that is no shared option changes nothing and still returns true, so a caller tells such
// names apart with IsInputOption first.
bool TakeInputOption(const std::string& given, const std::string& text, InputOptions& o, BadRateText badRate,
                     std::string& error) {
    const std::string name = LongInputOption(given);
    long long integer = 0;
    if (name == "--rate") {
        if (!ParseInteger(text, kMinSampleRate, kMaxSampleRate, integer)) {
            error = badRate(text);
            return false;
        }
        o.rate = static_cast<std::uint32_t>(integer);
        o.rateGiven = true;
    } else if (name == "--format") {
        const auto format = RawFormatByName(text);
        if (!format) {
            error = std::string("--format: '") + text + "' is not one of " + RawFormatNames();
            return false;
        }
        o.format = *format;
        // Set by --channels too, so this flag alone does not tell which of the two was given.
        o.layoutGiven = true;
    } else if (name == "--channels") {
        if (!ParseInteger(text, 1, 2, integer)) {
            error = std::string("--channels: '") + text + "' is not 1 or 2";
            return false;
        }
        o.channels = static_cast<int>(integer);
        o.channelsGiven = true;
        o.layoutGiven = true;
    } else if (name == "--jobs") {
        if (!ParseInteger(text, 1, 1024, integer)) {
            // Names the option as it was typed, so -j is reported as -j.
            error = given + ": '" + text + "' is not a number of jobs from 1 to 1024";
            return false;
        }
        o.jobs = static_cast<int>(integer);
        o.jobsGiven = true;
    } else if (name == "--files-from") {
        o.filesFrom = text;
    }
    return true;
}
