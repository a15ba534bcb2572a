/*
 * Turns a device state code into fixed text, with a fallback for codes outside the enum.
 */
#include "audio/WaveDeviceState.h"

const char* StateText(int state) {
    switch (state) {
    case Failed:
        return "Failed";
    case Stopped:
        return "Stopped";
    case Running:
        return "Running";
    case Openning:
        return "Openning";
    case Stopping:
        return "Stopping";
    default:
        return "None";
    }
}
