/*
 * Casts lParam back to the record type its message carries, so that delete runs on the right type.
 */
#include "detector/DtmfMessages.h"

#include "detector/KeyPress.h"
#include "detector/Magnitudes.h"

void FreeDtmfMessageRecord(UINT message, LPARAM lParam) {
    if (message == WM_DTMF_MAGNITUDES) {
        delete reinterpret_cast<CMagnitudes*>(lParam);
    } else if (message == WM_DTMF_PRESS) {
        delete reinterpret_cast<CKeyPress*>(lParam);
    }
}
