#pragma once
// The one writer of quavix-decode's output: key presses as "START KEY" lines or JSON Lines,
// validated or the detector's own, with the file and channel labels; or the detector's event
// and trace lines. Other programs parse these lines: keep them.
//
// The text collects in a buffer that the caller writes out (and clears) when it likes, so that
// files decoded in parallel still print in order.
//
// Threads: one thread at a time (the one that feeds the detector or drains its messages).
#include "detector/KeyPress.h"
#include "netcapture/CapturePress.h"
#include "platform/Message.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct OutputStyle {
    bool events = false;
    bool trace = false;
    bool json = false;
    bool raw = false;     // presses are the detector's own (else only the validator's count)
    bool live = false;    // JSON lines carry the wall-clock time of the start
    std::string file;     // the label of every line, or empty
    int channel = 0;      // --each-channel: the channel of every press (from 1), or 0
};

class CDecodeOutput {
public:
    // rate of the input; blockLength of the detector, for the levels of --raw; levelOffsetDb
    // turns a level in the mixed sample into one in a channel (modes that add two channels).
    CDecodeOutput(OutputStyle style, std::uint32_t rate, double levelOffsetDb = 0, int blockLength = 0);

    // A message of the detector with the frame count at its posting. Frees what it carries.
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame);
    // A press of the key validator; posted: the frame count when it was reported.
    void OnPress(const CKeyPress& press, std::uint64_t posted);
    // A press found in a network capture: the stream before the press, "[event]" after the key
    // of a telephone-event; in JSON the stream, how it came and its capture time.
    void OnCapturePress(const CCapturePress& press);
    // A piece of a trace line of the detector.
    void OnTrace(std::string_view text);
    // The end of the input after frames: the detector's press still sounding ends there.
    void Finish(std::uint64_t frames);

    // What was printed since the last clear; the caller writes it out and clears it.
    std::string& Text() { return m_Text; }
    // The press lines in the order printed, each with its start frame (for merging channels).
    struct Line {
        std::uint64_t start;
        std::size_t begin; // offset in Text()
    };
    const std::vector<Line>& Lines() const { return m_Lines; }
    std::uint64_t PressCount() const { return m_Presses; }

private:
    struct Pending { // a press of the detector that --json prints at its end
        char key = 0;
        std::uint64_t start = 0;
        double row = -96, col = -96;
        std::chrono::system_clock::time_point wall;
    };
    void OnKey(char key, std::uint64_t frame);
    void EndPending(std::uint64_t end);
    void PrintPress(char key, std::uint64_t start, std::uint64_t end, double row, double col,
                    std::chrono::system_clock::time_point wall);
    void PrintEvent(const char* text);
    double Dbfs(double power) const;

    OutputStyle m_Style;
    std::string m_Prefix; // "file:" and "channel:" for plain lines
    double m_Rate;
    double m_LevelOffsetDb;
    int m_BlockLength;
    std::string m_Text;
    std::vector<Line> m_Lines;
    bool m_LineStart = true; // trace pieces: the next one begins a line
    char m_LastKey = 0;     // the key of the decision before the current one, or 0
    char m_DecisionKey = 0; // the key of the current decision, or 0
    std::uint64_t m_DecisionFrame = 0;
    double m_Magnitudes[8] = {};
    Pending m_Pending;
    std::uint64_t m_Presses = 0;
};
