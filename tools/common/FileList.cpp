/*
 * Reads the list byte by byte from a file or standard input, and hands each finished line to one
 * lambda that trims and stores it. Success is read from error being empty, so the caller must pass
 * it in empty.
 */
#include "tools/common/FileList.h"

#include "platform/Utf8Path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ReadFileList(const std::string& list, std::vector<std::string>& names, std::string& error) {
    std::FILE* in = list == "-" ? stdin : OpenUtf8File(list, "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::string line;
    const auto take = [&] {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back(); // a list written with CRLF line ends
        }
        if (!line.empty()) {
            names.push_back(std::move(line));
        }
        // A moved-from string has no definite content, so the next line needs this clear.
        line.clear();
    };
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
        } else {
            take();
        }
    }
    // The last line may lack a line end.
    take();
    const bool failed = std::ferror(in) != 0;
    if (in != stdin) {
        std::fclose(in);
    }
    if (failed) {
        error = "read error";
    } else if (names.empty()) {
        error = "no file names in the list";
    }
    return error.empty();
}
