#include "TempPath.h"

#include <filesystem>

#include <unistd.h>

namespace quavix::test {

std::string TempPath(const std::string& name) {
    static const struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("quavix-test-" + std::to_string(getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } folder;
    // Names are UTF-8 both ways, as the programs take them (string() would use Windows' local
    // code page).
    const auto* begin = reinterpret_cast<const char8_t*>(name.data());
    const std::u8string path = (folder.path / std::u8string(begin, begin + name.size())).u8string();
    return std::string(path.begin(), path.end());
}

} // namespace quavix::test
