/*
 * Wraps the C number parsers so that a text counts only when it is used up whole and its value is
 * in range.
 */
#include "tools/common/NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // The parsers set errno on overflow but do not reset it on success.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size() && value >= low && value <= high;
}

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // "inf" and "nan" parse without an error, so isfinite has to turn them away.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool ParseNumber(const std::string& text, double low, double high, double& value) {
    return ParseNumber(text, value) && value >= low && value <= high;
}
