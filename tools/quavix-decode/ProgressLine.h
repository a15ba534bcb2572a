#pragma once
// A progress line on standard error for long input, only while standard error is a terminal.
// Threads: one thread.
#include <chrono>
#include <cstdint>
#include <string>

class CProgressLine {
public:
    // total: bytes expected, or 0 when unknown (standard input).
    CProgressLine(std::string name, std::uint64_t total, std::uint32_t rate);
    ~CProgressLine(); // clears the line

    void Update(std::uint64_t bytes, std::uint64_t frames);

private:
    std::string m_Name;
    std::uint64_t m_Total;
    double m_Rate;
    bool m_Terminal;
    bool m_Shown = false;
    std::chrono::steady_clock::time_point m_Start;
    std::chrono::steady_clock::time_point m_Last;
};
