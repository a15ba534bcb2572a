#pragma once
#include "platform/Message.h"

// Posted by the detector to its owner window, in this order per finished block:
inline constexpr UINT WM_DTMF_MAGNITUDES = WM_USER + 101; // lParam: heap CMagnitudes*, the receiver frees it
inline constexpr UINT WM_DTMF_MAXIMUM = WM_USER + 102;    // wParam: bits of a 32-bit float
inline constexpr UINT WM_DTMF_KEY = WM_USER + 100;        // wParam: the key character
// Sent by the magnitudes view to its parent: wParam is the address of a double.
inline constexpr UINT WM_MAGNITUDE_POINT = WM_USER + 23;

// Frees the heap record a detector message carries in lParam (a magnitude record, a press), for
// a message that its receiver will never handle; nothing for the others or a null lParam. Any
// thread, no lock.
void FreeDtmfMessageRecord(UINT message, LPARAM lParam);
