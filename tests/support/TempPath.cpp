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
    return (folder.path / name).string();
}

} // namespace quavix::test
