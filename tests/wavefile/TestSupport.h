#pragma once
// What the wave file tests share: a temporary folder and a capture of trace lines and boxes.
#include "platform/Trace.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wavetest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // UTF-8 both ways, as the reader takes names (string() would use Windows' local code page).
    std::string Path(const std::string& name) const;
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> ReadBack(const std::string& name) const;

private:
    std::filesystem::path m_Dir;
};

struct Box {
    std::string text;
    std::string title;
};

// Collects every trace text and box request while it lives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Whether some error-trace line starts with text followed by " hr=".
    bool Reported(const std::string& text) const;
    void Clear();

    std::vector<std::string> lines;
    std::vector<Box> boxes;
};

} // namespace wavetest
