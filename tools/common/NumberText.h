#pragma once
// Numbers as the tools' options take them: the whole text, in decimal, within a range.
#include <string>

// Any thread; no lock. A decimal integer from low to high, and nothing after it.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value);
// Any thread; no lock. A finite number, and nothing after it.
bool ParseNumber(const std::string& text, double& value);
// Any thread; no lock. A finite number from low to high, and nothing after it.
bool ParseNumber(const std::string& text, double low, double high, double& value);
