#include "TestSupport.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace wavetest {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device seed;
    m_Dir = std::filesystem::temp_directory_path() /
            ("quavix-wave-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_Dir);
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(m_Dir, error);
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::vector<std::uint8_t> TempDir::ReadBack(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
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
