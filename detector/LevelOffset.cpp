/*
 * Maps a channel mode to a fixed dB correction, statelessly.
 */
#include "detector/LevelOffset.h"

#include <cmath>

// Any mode but 0 and 3, even an unknown one, gives 0.
double LevelOffsetDb(int channelMode) {
    return channelMode == 0 || channelMode == 3 ? -20.0 * std::log10(2.0) : 0.0;
}
