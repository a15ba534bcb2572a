// Sound files masked through the one WAV chunk reader: whatever a WAV's sizes say (0 with the
// RIFF size right or 0 too, unknown, more than the file holds), the keys are found in the samples
// where the chunk rules put them and masked in those same bytes; nothing else changes, the call
// keeps its length, and a file rewritten in place stays whole.
#include "redact/FileRedactor.h"
#include "redact/SampleCoding.h"
#include "redact/SpanFinder.h"
#include "redact_test_support.h"
#include "soundfile/SoundFileOpen.h"
#include "tests/support/ByteText.h"
#include "tests/support/TempPath.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace redact_test;
using quavix::test::LeBytes;

namespace {

enum class Sizes { Right, DataZero, RiffAndDataZero, Unknown, TooLarge };

struct FileCase {
    const char* name;
    int tag;  // 1 PCM, 7 mu-law
    int bits; // 16, 24 or 8
    Sizes sizes;
    bool inPlace;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

const quavix::test::CallRecording& Call() {
    static const quavix::test::CallRecording call = quavix::test::MakeCallRecording(1);
    return call;
}

// The call as a WAV of the case's encoding and sizes, a LIST chunk before the samples.
std::string WavBytes(const FileCase& c) {
    std::string samples;
    for (const std::int16_t v : Call().frames) {
        if (c.tag == 7) {
            std::uint8_t code = 0;
            EncodeSample(SampleCoding::Mulaw, v / 32768.0, &code);
            samples += static_cast<char>(code);
        } else {
            samples += (c.bits == 24 ? std::string(1, '\0') : std::string()) + LeBytes(static_cast<std::uint16_t>(v), 2);
        }
    }
    const std::uint32_t align = static_cast<std::uint32_t>(c.bits / 8);
    const std::string fmt = "fmt " + LeBytes(16, 4) + LeBytes(static_cast<std::uint32_t>(c.tag), 2) + LeBytes(1, 2) +
                            LeBytes(8000, 4) + LeBytes(8000 * align, 4) + LeBytes(align, 2) +
                            LeBytes(static_cast<std::uint32_t>(c.bits), 2);
    const std::string list = "LIST" + LeBytes(4, 4) + "INFO";
    const auto size = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t data = c.sizes == Sizes::Right     ? size
                               : c.sizes == Sizes::Unknown ? 0xFFFFFFFF
                               : c.sizes == Sizes::TooLarge ? size * 2
                                                            : 0;
    const std::uint32_t riff = c.sizes == Sizes::RiffAndDataZero ? 0 : 4 + 24 + 12 + 8 + size;
    return "RIFF" + LeBytes(riff, 4) + "WAVE" + fmt + list + "data" + LeBytes(data, 4) + samples;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MaskedWhereTheChunksSay : public ::testing::TestWithParam<FileCase> {};

TEST_P(MaskedWhereTheChunksSay, EveryKeyAndNothingElse) {
    const FileCase& c = GetParam();
    const std::filesystem::path folder = quavix::test::TempPath(std::string("redact-file-") + c.name);
    std::filesystem::create_directories(folder);
    const std::string in = (folder / "call.wav").string();
    const std::string bytes = WavBytes(c);
    std::ofstream(in, std::ios::binary) << bytes;
    const std::string out = c.inPlace ? in : (folder / "masked.wav").string();

    RedactFileRequest request;
    request.inPlace = c.inPlace;
    FoundSpans found;
    ASSERT_EQ(RedactFile(in, out, request, found), "");
    EXPECT_EQ(found.frames, Call().frames.size()) << "the whole call was read";
    EXPECT_EQ(found.spans.size() > 0, true);
    std::size_t keys = 99;
    ASSERT_EQ(CountKeysLeft(out, keys), "");
    EXPECT_EQ(keys, 0U) << "a key is left";

    const std::string masked = Slurp(out);
    if (c.bits == 24) { // through libsndfile, written with its sizes right
        std::string error;
        const auto back = OpenSoundFile(out, error);
        ASSERT_NE(back, nullptr) << error;
        EXPECT_EQ(back->FrameTotal(), Call().frames.size()) << "the call keeps its length";
        return;
    }
    // Byte for byte but the masked samples, which lie where the decoder read them.
    ASSERT_EQ(masked.size(), bytes.size());
    const std::size_t dataAt = bytes.find("data") + 8;
    const std::size_t frameBytes = static_cast<std::size_t>(c.bits / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bool inside = false;
        for (const RedactSpan& s : found.masked) {
            inside = inside || (i >= dataAt + s.startFrame * frameBytes && i < dataAt + s.endFrame * frameBytes);
        }
        if (!inside) {
            ASSERT_EQ(masked[i], bytes[i]) << "byte " << i << " outside the masked spans";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MaskedWhereTheChunksSay,
    ::testing::Values(FileCase{"pcm16_right", 1, 16, Sizes::Right, false},
                      FileCase{"pcm16_data_zero", 1, 16, Sizes::DataZero, false},
                      FileCase{"pcm16_riff_and_data_zero", 1, 16, Sizes::RiffAndDataZero, false},
                      FileCase{"pcm16_riff_and_data_zero_in_place", 1, 16, Sizes::RiffAndDataZero, true},
                      FileCase{"pcm16_unknown", 1, 16, Sizes::Unknown, false},
                      FileCase{"pcm16_too_large", 1, 16, Sizes::TooLarge, false},
                      FileCase{"mulaw_data_zero_in_place", 7, 8, Sizes::DataZero, true},
                      FileCase{"mulaw_riff_and_data_zero", 7, 8, Sizes::RiffAndDataZero, false},
                      FileCase{"pcm24_data_zero", 1, 24, Sizes::DataZero, false},
                      FileCase{"pcm24_riff_and_data_zero", 1, 24, Sizes::RiffAndDataZero, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What --check proves, reached through the library: spans cut short on purpose (the test hook of
// the settings, which no program sets) leave keys behind, and the read-back finds them.
TEST(RedactCheck, FindsAKeyLeftOnPurpose) {
    const std::filesystem::path folder = quavix::test::TempPath("redact-check");
    std::filesystem::create_directories(folder);
    const std::string in = (folder / "call.wav").string();
    std::ofstream(in, std::ios::binary) << WavBytes(FileCase{"check", 1, 16, Sizes::Right, false});
    const std::string out = (folder / "masked.wav").string();
    RedactFileRequest request;
    request.settings.trimMs = 200;
    FoundSpans found;
    ASSERT_EQ(RedactFile(in, out, request, found), "");
    std::size_t keys = 0;
    ASSERT_EQ(CountKeysLeft(out, keys), "");
    EXPECT_GT(keys, 0U);
    ASSERT_EQ(RedactFile(in, out, {}, found), "");
    ASSERT_EQ(CountKeysLeft(out, keys), "");
    EXPECT_EQ(keys, 0U);
}

} // namespace
