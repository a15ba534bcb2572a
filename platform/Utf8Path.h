#pragma once
// Paths are UTF-8 strings everywhere in the project. On Windows the narrow C and C++ calls read
// a name in the local code page, so names go through std::filesystem::path (UTF-16 there) or
// the wide C runtime; elsewhere these are the plain calls.
//
// Threads: any thread; no state.
#include <cstdio>
#include <filesystem>
#include <string_view>

// The path a UTF-8 name stands for.
std::filesystem::path Utf8Path(std::string_view utf8);
// fopen of a UTF-8 name (mode as fopen takes it).
std::FILE* OpenUtf8File(std::string_view utf8, const char* mode);
