#pragma once
// A progress line on standard error for long runs, only while standard error is a terminal.
// Threads: one thread.
#include <chrono>
#include <string>

class CProgressLine {
public:
    explicit CProgressLine(const char* tool); // the program, which starts each line
    ~CProgressLine(); // clears the line

    // Whether a call to Show now would print: a terminal, and time for the next line.
    bool Due();
    // Prints the line (after the program's name and a colon), replacing the one before.
    void Show(const std::string& text);

private:
    std::string m_Tool;
    bool m_Terminal;
    std::size_t m_Width = 0;
    std::chrono::steady_clock::time_point m_Start;
    std::chrono::steady_clock::time_point m_Last;
};
