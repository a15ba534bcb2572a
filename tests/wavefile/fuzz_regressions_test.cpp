// Replays every input that ever crashed the wave reader under the fuzzer: each must now be
// read (or refused) without harm. Under the address sanitizer this checks memory too.
#include "TestSupport.h"
#include "WaveReaderInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(FuzzRegressions, EveryCrashingInputIsReadSafely) {
    const std::filesystem::path dir = std::filesystem::path(QUAVIX_FUZZ_REGRESSIONS) / "wave_reader";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    wavetest::TraceCapture quiet;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        ReadWaveInput(bytes.data(), bytes.size());
        ++replayed;
    }
    RecordProperty("replayed", replayed);
}

} // namespace
