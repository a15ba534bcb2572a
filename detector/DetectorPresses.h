#pragma once
// The detector's own presses, made from its messages: a press begins at the first decision that
// sees its key after one that did not (or saw another key), and ends at the first decision that
// does not see it, or at the end of the stream while it still sounds. Its levels are those of
// the strongest row and column tone of the blocks that saw it.
//
// Threads: one thread, the one that receives the detector's messages in posting order.
#include "detector/KeyPress.h"
#include "detector/Magnitudes.h"
#include "platform/Message.h"

#include <cstdint>

// Receives the presses on the thread that hands over the messages.
class IDetectorPressSink {
public:
    // A press begins: its start, its key and the levels of its first block (end = start).
    virtual void OnPressBegin(const CKeyPress& press) = 0;
    // A press ends, with its end and its strongest levels.
    virtual void OnPressEnd(const CKeyPress& press) = 0;

protected:
    ~IDetectorPressSink() = default;
};

class CDetectorPresses {
public:
    // blockLength: the detector's block, for the levels; levelOffsetDb turns a level in the
    // mixed sample into one in a channel (LevelOffsetDb of the channel mode).
    CDetectorPresses(IDetectorPressSink* sink, int blockLength, double levelOffsetDb);

    // The messages of one block in the order the detector posts them, each with the frame
    // count at its posting: the magnitudes, the start of the decision (WM_DTMF_MAXIMUM), and
    // the key when the block is accepted.
    void OnMagnitudes(const CMagnitudes& magnitudes);
    void OnDecision(std::uint64_t frame);
    void OnKey(char key, std::uint64_t frame);
    // The end of the stream after frames: a press still sounding ends there.
    void Finish(std::uint64_t frames);
    // One of the detector's posts, handled at once with the frame count at its posting: the
    // three above by message (WM_DTMF_MAGNITUDES, WM_DTMF_MAXIMUM, WM_DTMF_KEY), any other
    // ignored. The record a post carries stays the caller's.
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, std::uint64_t frame);

    // A tone power of a block as the level of the tone in dBFS (-200 for none).
    double Dbfs(double power) const;

private:
    void EndPress(std::uint64_t end);

    IDetectorPressSink* m_Sink;
    int m_BlockLength;
    double m_LevelOffsetDb;
    CMagnitudes m_Magnitudes;
    char m_LastKey = 0;     // the key of the decision before the current one, or 0
    char m_DecisionKey = 0; // the key of the current decision, or 0
    std::uint64_t m_DecisionFrame = 0;
    CKeyPress m_Press; // the press sounding, key 0 for none
};
