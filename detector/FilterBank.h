#pragma once
#include "detector/Magnitudes.h"

#include <cstdint>

// The state of one bank of eight Goertzel filters. A new bank is all zero.
struct CFilterBank {
    std::int32_t m_Count = 0; // samples taken into the current block
    double m_S1[8] = {};      // latest filter output per tone
    double m_S2[8] = {};      // the output before it
    CMagnitudes m_Power;      // powers of the last finished block
};
