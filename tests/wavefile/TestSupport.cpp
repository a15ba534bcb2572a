/*
 * Gives tests a scratch folder and a record of traces and boxes. Names are UTF-8 strings that
 * become paths through char8_t and return to strings the same way, so Write and ReadBack reach the
 * same file by the same short name. TraceCapture installs callbacks that append to its own vectors
 * and takes them out when it is destroyed, so neither callback is left holding a dead object.
 */
#include "TestSupport.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace wavetest {

namespace {
std::filesystem::path FromUtf8(const std::string& name) {
    const auto* begin = reinterpret_cast<const char8_t*>(name.data());
    return std::filesystem::path(std::u8string(begin, begin + name.size()));
}
} // namespace

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device seed;
    m_Dir = std::filesystem::temp_directory_path() /
            ("quavix-wave-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_Dir);
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload keeps a file system failure from throwing, which would end the
    // program if it left a destructor.
    std::filesystem::remove_all(m_Dir, error);
}

std::string TempDir::Path(const std::string& name) const {
    const std::u8string path = (m_Dir / FromUtf8(name)).u8string();
    return std::string(path.begin(), path.end());
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(FromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open fails its write too, so one check covers both.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::vector<std::uint8_t> TempDir::ReadBack(const std::string& name) const {
    std::ifstream in(FromUtf8(Path(name)), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TraceCapture::TraceCapture() {
    TraceSetSink([this](std::string_view, int, std::string_view text) { lines.emplace_back(text); });
    SetErrorBoxHandler([this](const std::string& text, const std::string& title) {
        boxes.push_back({text, title});
    });
}

TraceCapture::~TraceCapture() {
    TraceSetSink(nullptr);
    SetErrorBoxHandler(nullptr);
}

bool TraceCapture::Reported(const std::string& text) const {
    for (const std::string& line : lines) {
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (line.rfind(text + " hr=", 0) == 0) {
            return true;
        }
    }
    return false;
}

void TraceCapture::Clear() {
    lines.clear();
    boxes.clear();
}

} // namespace wavetest
