/*
 * Turns UTF-8 names into paths and opens files by them on either platform.
 */
#include "platform/Utf8Path.h"

#include <cstring>
#include <string>

std::filesystem::path Utf8Path(std::string_view utf8) {
    const auto* begin = reinterpret_cast<const char8_t*>(utf8.data());
    return std::filesystem::path(std::u8string(begin, begin + utf8.size()));
}

std::FILE* OpenUtf8File(std::string_view utf8, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(Utf8Path(utf8).c_str(), wideMode.c_str());
#else
    // The view need not end in a null, which fopen requires, hence the copy.
    return std::fopen(std::string(utf8).c_str(), mode);
#endif
}
