// quavix-decode on what users feed it beyond single keys: a stereo call whose caller keys on the
// left while the agent talks on the right, one JSON record per input with the presses' frames,
// and a headerless pipe said at its start, refused when it is a WAV, stamped with the wall clock.
#include "decode_test_support.h"

#include "tests/support/TalkOff.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>

using namespace decode_test;

namespace {

constexpr std::uint32_t kRate = 8000;
// A card number, then its security code: 19 keys.
const std::string kCallKeys = "4929123456789012123";

// The agent's voice for seconds: espeak-ng's speech when it is there, else synthesised notes.
std::vector<double> AgentTalk(double seconds) {
    std::vector<std::int16_t> mono;
    std::uint32_t rate = 0;
    const bool spoke = quavix::test::Speak(
        "en",
        "Thank you for calling the card service. While you key in the number I will read you the terms of "
        "the account, the interest rate, the fees for late payment and the address we write to. Please go "
        "on keying, I can hear the tones, there is no need to wait for me to finish this sentence.",
        mono, rate);
    mono = spoke ? quavix::test::Resample(mono, rate, kRate)
                 : quavix::test::SynthMusic(quavix::test::Instrument::Flute, kRate, seconds, 3);
    int peak = 1;
    for (std::int16_t v : mono) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    std::vector<double> talk;
    while (talk.size() < static_cast<std::size_t>(seconds * kRate)) { // talking the whole time
        for (std::int16_t v : mono) {
            talk.push_back(0.9 * v / peak); // peaks at -1 dBFS: a loud agent
        }
    }
    talk.resize(static_cast<std::size_t>(seconds * kRate));
    return talk;
}

struct Call {
    std::vector<std::int16_t> frames; // left caller, right agent
    std::vector<quavix::test::ToneSpan> tones;
};

// The caller keys at -18 dBFS per tone (70 ms tones, 60 ms apart) on the left; the agent talks
// on the right all the while, and the keys leak into the agent's channel 26 dB down.
Call MakeStereoCall(bool agentTalks) {
    const double amplitude = std::pow(10.0, -18.0 / 20.0);
    const auto at = [](double ms) { return static_cast<std::size_t>(ms * kRate / 1000); };
    std::vector<double> caller(at(500), 0.0);
    Call call;
    for (char key : kCallKeys) {
        double row = 0;
        double col = 0;
        quavix::test::KeyTones(key, row, col);
        const std::size_t begin = caller.size();
        for (std::size_t i = 0; i < at(70); ++i) {
            const double w = 2 * std::numbers::pi * static_cast<double>(i) / kRate;
            caller.push_back(amplitude * (std::sin(w * row) + std::sin(w * col)));
        }
        call.tones.push_back({begin, caller.size()});
        caller.resize(caller.size() + at(60), 0.0);
    }
    caller.resize(caller.size() + at(500), 0.0);
    std::vector<double> agent = agentTalks ? AgentTalk(static_cast<double>(caller.size()) / kRate)
                                           : std::vector<double>(caller.size());
    const double leak = std::pow(10.0, -26.0 / 20.0);
    for (std::size_t i = 0; i < caller.size(); ++i) {
        for (double v : {caller[i], agent[i] + leak * caller[i]}) {
            call.frames.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
        }
    }
    return call;
}

std::string RawBytes(const std::vector<std::int16_t>& frames) {
    return {reinterpret_cast<const char*>(frames.data()), frames.size() * 2};
}

std::string KeysOfLines(const std::string& out, const std::string& prefix) {
    std::string keys;
    for (const std::string& line : Lines(out)) {
        EXPECT_EQ(line.rfind(prefix, 0), 0U) << "'" << line << "' does not start with '" << prefix << "'";
        keys += line.back();
    }
    return keys;
}

struct CallCase {
    const char* name;
    bool agentTalks;
    std::vector<std::string> args;
    std::string prefix; // of every line
    bool allKeys;       // every key of the call, else fewer (the mixed sound loses some)
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

class StereoCall : public ::testing::TestWithParam<CallCase> {};

// Without --channel each side is decoded on its own: the caller's keys are found while the agent
// talks over them and are labelled with the caller's channel (their leak into the agent's is
// the same press); --channel 0 mixes as before and loses keys under the talk.
TEST_P(StereoCall, FindsTheCallersKeysUnderTheAgentsTalk) {
    const CallCase& c = GetParam();
    TempFolder folder;
    const Call call = MakeStereoCall(c.agentTalks);
    const std::string file = folder.File("call.wav");
    ASSERT_TRUE(quavix::test::WriteWav(file, kRate, 2, 16, call.frames));
    auto args = c.args;
    args.push_back(file);
    const auto result = Decode(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string keys = KeysOfLines(result.out, c.prefix);
    if (c.allKeys) {
        EXPECT_EQ(keys, kCallKeys) << result.out;
    } else {
        EXPECT_LT(keys.size(), kCallKeys.size() - 2) << "the talk should hide keys from the mixed sound\n"
                                                     << result.out;
    }
    // A pipe gives what the file gives, the presses merged as the sound comes.
    if (c.args.empty()) {
        const auto piped = Decode({"--rate", "8000", "--channels", "2", "-"}, RawBytes(call.frames));
        EXPECT_EQ(piped.out, result.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StereoCall,
    ::testing::Values(CallCase{"each_side_on_its_own", true, {}, "1:", true},
                      CallCase{"each_side_on_its_own_quiet_agent", false, {}, "1:", true},
                      CallCase{"mixed_as_before", true, {"--channel", "0"}, "", false},
                      CallCase{"mixed_quiet_agent", false, {"--channel", "0"}, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The same sound on both sides prints as mixing printed it: no channel, the same times.
TEST(StereoCall, TheSameSoundOnBothSidesPrintsAsBefore) {
    TempFolder folder;
    const Call call = MakeStereoCall(false);
    std::vector<std::int16_t> centred = call.frames;
    for (std::size_t i = 0; i < centred.size(); i += 2) {
        centred[i + 1] = centred[i];
    }
    const std::string file = folder.File("centred.wav");
    ASSERT_TRUE(quavix::test::WriteWav(file, kRate, 2, 16, centred));
    const auto merged = Decode({"--json", file});
    const auto mixed = Decode({"--json", "--channel", "0", file});
    ASSERT_EQ(merged.status + mixed.status, 0) << merged.err << mixed.err;
    EXPECT_EQ(merged.out, mixed.out);
    EXPECT_EQ(merged.out.find("\"channel\""), std::string::npos) << merged.out;
    EXPECT_EQ(Lines(merged.out).size(), kCallKeys.size() + 1) << merged.out;
}

// --json: every press carries its frames, and every input ends with a record of what was read.
TEST(DecodesToJson, ARecordPerFileAfterItsPresses) {
    TempFolder folder;
    quavix::test::CSignal keys(kRate);
    keys.Gap(100).Key('7', 80).Gap(100).Key('#', 80).Gap(100);
    quavix::test::CSignal silence(kRate);
    silence.Gap(300);
    const std::string keyed = folder.File("keyed.wav");
    const std::string quiet = folder.File("quiet.wav");
    const std::string missing = folder.File("missing.wav");
    const std::string text = folder.File("text.wav");
    ASSERT_TRUE(quavix::test::WriteWav(keyed, kRate, 1, 16, keys.Frames()));
    ASSERT_TRUE(quavix::test::WriteWav(quiet, kRate, 1, 16, silence.Frames()));
    std::ofstream(text) << "not a sound\n";
    const auto result = Decode({"--json", "-j", "2", keyed, quiet, missing, text});
    EXPECT_EQ(result.status, 2);
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 6U) << result.out;
    const std::regex press(
        R"re(\{"key":"(.)","start":([0-9.]+),"end":([0-9.]+),"row_dbfs":[-0-9.]+,)re"
        R"re("col_dbfs":[-0-9.]+,"start_frame":([0-9]+),"end_frame":([0-9]+),"file":".*"\})re");
    for (std::size_t i = 0; i < 2; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, press)) << lines[i];
        EXPECT_EQ(m[1].str(), i == 0 ? "7" : "#");
        EXPECT_NEAR(std::stod(m[2]), std::stod(m[4]) / kRate, 0.0006) << lines[i];
        EXPECT_NEAR(std::stod(m[3]), std::stod(m[5]) / kRate, 0.0006) << lines[i];
        EXPECT_NEAR(std::stod(m[4]), kRate * (i == 0 ? 0.1 : 0.28), 0.005 * kRate) << lines[i];
    }
    struct Record {
        const std::string& file;
        const char* rest;
    };
    const Record records[] = {{keyed, "\"keys\":2,\"status\":\"ok\",\"error\":null}"},
                              {quiet, "\"keys\":0,\"status\":\"ok\",\"error\":null}"},
                              {missing, "\"keys\":0,\"status\":\"error\",\"error\":\"No such file"},
                              {text, "\"keys\":0,\"status\":\"error\",\"error\":\"not a sound file"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string head = "{\"type\":\"file\",\"file\":\"" + records[i].file + "\"," + records[i].rest;
        EXPECT_EQ(lines[i + 2].rfind(head, 0), 0U) << lines[i + 2] << "\nexpected: " << head;
    }
    // Standard input is "-"; a single file has its record too.
    const auto piped = Decode({"--json", "--rate", "8000", "--channels", "2", "-"}, RawBytes(keys.Frames()));
    EXPECT_EQ(Lines(piped.out).back(),
              "{\"type\":\"file\",\"file\":\"-\",\"keys\":2,\"status\":\"ok\",\"error\":null}");
    EXPECT_EQ(Lines(Decode({"--json", quiet}).out),
              std::vector<std::string>{"{\"type\":\"file\",\"file\":\"" + quiet +
                                       "\",\"keys\":0,\"status\":\"ok\",\"error\":null}"});
}

struct PipeCase {
    const char* name;
    std::vector<std::string> args;
    std::string err; // standard error, exactly
};

void PrintTo(const PipeCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderlessPipe : public ::testing::TestWithParam<PipeCase> {};

// A headerless pipe says at once how it is read when --channels was not given; the short options
// are the long ones.
TEST_P(HeaderlessPipe, SaysHowItIsReadAtTheStart) {
    const PipeCase& c = GetParam();
    quavix::test::CSignal keys(22050);
    keys.Gap(100).Key('3', 80).Gap(100);
    std::vector<std::int16_t> mono;
    for (std::size_t i = 0; i < keys.Frames().size(); i += 2) {
        mono.push_back(keys.Frames()[i]);
    }
    const auto result = Decode(c.args, RawBytes(mono));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(Keys(ParsePresses(result.out)), c.err.empty() ? "3" : "") << result.out;
}

const std::string kNote22050 =
    "quavix-decode: reading standard input as 2 channels of s16le at 22050 Hz; --channels 1 for mono\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderlessPipe,
    ::testing::Values(
        PipeCase{"channels_not_given",
                 {"--rate", "22050", "-"},
                 kNote22050 + "quavix-decode: standard input: warning: no key found; the input was read as 2 "
                              "channels at 22050 Hz\n"},
        PipeCase{"channels_given", {"--rate", "22050", "--channels", "1", "-"}, ""},
        PipeCase{"short_options", {"-r", "22050", "-c", "1", "-f", "s16le", "-"}, ""},
        PipeCase{"short_rate_alone",
                 {"-r", "22050", "-"},
                 kNote22050 + "quavix-decode: standard input: warning: no key found; the input was read as 2 "
                              "channels at 22050 Hz\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --rate on a WAV would read its header as samples and ignore its layout: refused.
TEST(HeaderlessPipe, AWavWithRateIsRefused) {
    TempFolder folder;
    quavix::test::CSignal keys(kRate);
    keys.Key('9', 80);
    const std::string file = folder.File("k.wav");
    ASSERT_TRUE(quavix::test::WriteWav(file, kRate, 1, 16, keys.Frames()));
    std::ifstream in(file, std::ios::binary);
    const std::string wav{std::istreambuf_iterator<char>(in), {}};
    const auto refused = Decode({"--rate", "8000", "--channels", "1", "-"}, wav);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "quavix-decode: standard input: it starts with a WAV header, which --rate would read as "
              "samples: leave out --rate, --format and --channels (the stream brings its own)\n");
    EXPECT_EQ(Keys(ParsePresses(Decode({"-"}, wav).out)), "9");
}

// --timestamps: each press line of a pipe starts with the wall-clock time its tone began.
TEST(HeaderlessPipe, TimestampsMarkEachLineWithTheWallClock) {
    quavix::test::CSignal keys(kRate);
    keys.Gap(100).Key('1', 80).Gap(100).Key('2', 80).Gap(100);
    const auto before = std::chrono::system_clock::now();
    const auto plain = Decode({"--timestamps", "-r", "8000", "-c", "2", "-"}, RawBytes(keys.Frames()));
    const auto json =
        Decode({"--timestamps", "--json", "-r", "8000", "-c", "2", "-"}, RawBytes(keys.Frames()));
    ASSERT_EQ(plain.status + json.status, 0) << plain.err << json.err;
    const std::regex stamped(R"((\d{4})-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (0\.100 1|0\.280 2))");
    const auto lines = Lines(plain.out);
    ASSERT_EQ(lines.size(), 2U) << plain.out;
    for (const std::string& line : lines) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
        const std::time_t now = std::chrono::system_clock::to_time_t(before);
        EXPECT_EQ(std::stoi(m[1]), std::localtime(&now)->tm_year + 1900) << line;
    }
    std::size_t times = 0;
    for (const std::string& line : Lines(json.out)) {
        times += line.find("\"time\":\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(times, 2U) << json.out; // the presses, not the record of the input
    const auto refused = Decode({"--timestamps", "call.wav"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--timestamps"), std::string::npos) << refused.err;
}

} // namespace
