#pragma once
// Helpers of the quavix-redact end-to-end tests: sound files written and read back through
// libsndfile, the three decoders that must find no key afterwards (quavix-decode, spandsp's
// dtmf_rx, multimon-ng), and the report parsed.
#include "decode_test_support.h"
#include "tests/support/CallRecording.h"
#include "tests/support/TalkOff.h"

#include <sndfile.h>

#if defined(QUAVIX_HAVE_SPANDSP)
#include <spandsp.h>
#endif

#include <fstream>
#include <iterator>
#include <regex>

namespace redact_test {

using decode_test::Lines;
using decode_test::Program;
using decode_test::TempFolder;
using quavix::test::CallRecording;

inline quavix::test::ProcessResult Redact(const std::vector<std::string>& args, const std::string& input = {},
                                          const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{Program("quavix-redact")};
    argv.insert(argv.end(), args.begin(), args.end());
    return quavix::test::RunProcess(argv, input, environment);
}

struct Sound {
    SF_INFO info{};
    std::vector<int> samples; // interleaved, full width (libsndfile's int scale)
};

inline bool WriteSound(const std::string& path, int format, const CallRecording& call) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(call.rate);
    info.channels = call.channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        return false;
    }
    const auto frames = static_cast<sf_count_t>(call.frames.size() / static_cast<std::size_t>(call.channels));
    const bool ok = sf_writef_short(f, call.frames.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

inline Sound ReadSound(const std::string& path) {
    Sound s;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
    if (f == nullptr) {
        return s;
    }
    s.samples.resize(static_cast<std::size_t>(s.info.frames * s.info.channels));
    s.samples.resize(static_cast<std::size_t>(sf_readf_int(f, s.samples.data(), s.info.frames) * s.info.channels));
    sf_close(f);
    return s;
}

// One channel as 16-bit samples.
inline std::vector<std::int16_t> Channel16(const Sound& s, int c) {
    std::vector<std::int16_t> out;
    for (std::size_t i = static_cast<std::size_t>(c); i < s.samples.size(); i += static_cast<std::size_t>(s.info.channels)) {
        out.push_back(static_cast<std::int16_t>(s.samples[i] >> 16));
    }
    return out;
}

// The mono call recording, made once, and as a 16-bit WAV in a folder.
inline const CallRecording& MonoCall() {
    static const CallRecording call = quavix::test::MakeCallRecording(1);
    return call;
}

inline std::string MonoWav(const TempFolder& folder, const std::string& name) {
    const std::string path = folder.File(name);
    EXPECT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, MonoCall()));
    return path;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keys spandsp's DTMF receiver finds in 8000 Hz samples; -1 where spandsp is not built in.
inline int SpandspKeys(const std::vector<std::int16_t>& mono) {
#if defined(QUAVIX_HAVE_SPANDSP)
    std::string digits;
    dtmf_rx_state_t* rx = dtmf_rx_init(
        nullptr, [](void* user, const char* d, int n) { static_cast<std::string*>(user)->append(d, static_cast<std::size_t>(n)); },
        &digits);
    std::vector<std::int16_t> copy(mono);
    dtmf_rx(rx, copy.data(), static_cast<int>(copy.size()));
    dtmf_rx_free(rx);
    return static_cast<int>(digits.size());
#else
    (void)mono;
    return -1;
#endif
}

// Keys multimon-ng's DTMF decoder finds (it takes 22050 Hz); -1 where it is not installed.
inline int MultimonKeys(const std::vector<std::int16_t>& mono, std::uint32_t rate) {
    const std::string program = quavix::test::FindProgram("multimon-ng");
    if (program.empty()) {
        return -1;
    }
    const std::vector<std::int16_t> resampled = quavix::test::Resample(mono, rate, 22050);
    const std::string input(reinterpret_cast<const char*>(resampled.data()), resampled.size() * 2);
    const auto r = quavix::test::RunProcess({program, "-q", "-c", "-a", "DTMF", "-t", "raw", "-"}, input);
    int keys = 0;
    for (const std::string& line : Lines(r.out)) {
        keys += line.rfind("DTMF: ", 0) == 0 ? 1 : 0;
    }
    return keys;
}

// Keys quavix-decode finds on every channel of a file on its own.
inline int QuavixKeys(const std::string& path) {
    const auto r = decode_test::Decode({"--each-channel", path});
    return r.status == 0 ? static_cast<int>(Lines(r.out).size()) : -1;
}

struct Counts {
    int quavix = 0;
    int spandsp = 0;
    int multimon = 0;
};

// The keys of all three decoders over every channel of a file.
inline Counts DecoderKeys(const std::string& path) {
    Counts counts;
    counts.quavix = QuavixKeys(path);
    const Sound s = ReadSound(path);
    for (int c = 0; c < s.info.channels; ++c) {
        const std::vector<std::int16_t> mono = Channel16(s, c);
        counts.spandsp += SpandspKeys(mono);
        counts.multimon += MultimonKeys(mono, static_cast<std::uint32_t>(s.info.samplerate));
    }
    return counts;
}

struct Span {
    std::string file;
    int channel = -1;
    double start = 0;
    double end = 0;
};

// The spans of --json lines (each file's own object, "type":"file", aside).
inline std::vector<Span> ParseJsonSpans(const std::string& out) {
    static const std::regex line(
        R"re(^\{"file":"([^"]*)","channel":(\d+),"start":([0-9.]+),"end":([0-9.]+),"start_frame":\d+,"end_frame":\d+(,"keys":"[^"]*")?\}$)re");
    std::vector<Span> spans;
    for (const std::string& text : Lines(out)) {
        std::smatch m;
        if (text.rfind("{\"type\":\"file\",", 0) == 0) {
            continue;
        }
        if (std::regex_match(text, m, line)) {
            spans.push_back({m[1], std::stoi(m[2]), std::stod(m[3]), std::stod(m[4])});
        } else {
            ADD_FAILURE() << "not a span line: " << text;
        }
    }
    return spans;
}

} // namespace redact_test
