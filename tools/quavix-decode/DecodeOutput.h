#pragma once
// What quavix-decode prints of the detector's messages and trace lines: key presses for
// people, or the machine-readable event lines. Other programs parse these lines: keep them.
//
// Threads: one thread (the one that drains the detector's messages).
#include "platform/Message.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

class CDecodeOutput {
public:
    CDecodeOutput(std::FILE* out, bool events, bool trace, std::uint32_t rate);

    // One posted message with the frame count at its posting. Frees a magnitude record.
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame);
    // A piece of a trace line of the detector.
    void OnTrace(std::string_view text);

    std::uint64_t PressCount() const { return m_Presses; }

private:
    void PrintPress(char key, std::uint64_t frame);

    std::FILE* m_Out;
    bool m_Events;
    bool m_Trace;
    double m_Rate;
    char m_LastKey = 0;     // the key of the decision before the current one, or 0
    char m_DecisionKey = 0; // the key of the current decision, or 0
    std::uint64_t m_Presses = 0;
};
