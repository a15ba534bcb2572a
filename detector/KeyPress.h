#pragma once
// One validated key press, as the key validator reports it once it is certain.
#include "platform/Message.h"

#include <cstdint>

struct CKeyPress {
    char key = 0;                 // '0'..'9', 'A'..'D', '*', '#'
    std::uint64_t startFrame = 0; // the first frame of the tone, counted from the stream's start
    std::uint64_t endFrame = 0;   // the frame after the tone's last one
    double rowDbfs = -96.0;       // row tone level: 0 dBFS is a full-scale sine
    double colDbfs = -96.0;       // column tone level, likewise
};

// Posted by a validating detector to its owner window when a press is certain.
// lParam: heap CKeyPress*, the receiver frees it (a refused post leaves it with the sender).
inline constexpr UINT WM_DTMF_PRESS = WM_USER + 103;
