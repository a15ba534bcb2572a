#pragma once
// The one writer of quavix-decode's output: key presses as "START KEY" lines or JSON Lines,
// validated or the detector's own, with the file and channel labels; or the detector's event
// and trace lines. Other programs parse these lines: keep them.
//
// The text collects in a buffer that the caller takes when it likes, so that files decoded in
// parallel still print in order.
//
// Threads: one thread at a time (the one that feeds the detector or drains its messages).
#include "detector/DetectorPresses.h"
#include "detector/KeyPress.h"
#include "platform/Message.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CCapturePress;

// The line of --json that closes the output of one input: what was read and how many presses it
// gave, so that a file without a key is seen as read. It has "type":"file" and no "key", which
// press lines always have. error: empty when the input was read whole.
void AppendFileRecord(std::string& out, const std::string& file, std::uint64_t keys, const std::string& error);

struct OutputStyle {
    bool events = false;
    bool trace = false;
    bool json = false;
    bool raw = false;     // presses are the detector's own (else only the validator's count)
    bool live = false;    // JSON lines carry the wall-clock time of the start
    bool timestamps = false; // every press line carries the wall-clock time of its start
    std::string file;     // the label of every line, or empty
    int channel = 0;      // --each-channel: the channel of every press (from 1), or 0
};

class CDecodeOutput final : private IDetectorPressSink {
public:
    // rate of the input; blockLength of the detector, for the levels of --raw; levelOffsetDb
    // turns a level in the mixed sample into one in a channel (modes that add two channels).
    CDecodeOutput(OutputStyle style, std::uint32_t rate, double levelOffsetDb = 0, int blockLength = 0);

    // A message of the detector with the frame count at its posting. Frees what it carries.
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame);
    // A press of the key validator; posted: the frame count when it was reported; channel: the
    // one it belongs to (from 1), 0 for none, or -1 for the style's.
    void OnPress(const CKeyPress& press, std::uint64_t posted, int channel = -1);
    // A press found in a network capture: the stream before the press, "[event]" after the key
    // of a telephone-event; in JSON the stream, how it came and its capture time. Built only
    // with the capture reader (QUAVIX_WITH_NETCAPTURE).
    void OnCapturePress(const CCapturePress& press);
    // A piece of a trace line of the detector.
    void OnTrace(std::string_view text);
    // The end of the input after frames: the detector's press still sounding ends there.
    void Finish(std::uint64_t frames);

    // Moves what was printed since the last take to the end of out.
    void TakeText(std::string& out);
    // The press lines printed since the last take, in order, each with its start frame (for
    // merging channels); the text goes with them.
    struct Line {
        std::uint64_t start;
        std::string text;
    };
    std::vector<Line> TakeLines();
    std::uint64_t PressCount() const { return m_Presses; }

private:
    void OnPressBegin(const CKeyPress& press) override;
    void OnPressEnd(const CKeyPress& press) override;
    void PrintPress(char key, std::uint64_t start, std::uint64_t end, double row, double col,
                    std::chrono::system_clock::time_point wall, int channel);
    void PrintEvent(const char* text);
    // "file:" and "channel:" before a plain line.
    std::string Prefix(int channel) const;

    OutputStyle m_Style;
    double m_Rate;
    double m_LevelOffsetDb;
    std::string m_Text;
    struct LineStart {
        std::uint64_t start;
        std::size_t begin; // offset in m_Text
    };
    std::vector<LineStart> m_Lines;
    bool m_LineStart = true; // trace pieces: the next one begins a line
    CDetectorPresses m_DetectorPresses;
    std::chrono::system_clock::time_point m_PressWall; // when the detector's press in progress began
    std::uint64_t m_Presses = 0;
};
