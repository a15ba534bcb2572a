#pragma once
// Tone levels of one channel, whatever the channel mode: modes 0 (left + right) and 3
// (left - right) add the two channels, which doubles a tone that sounds alike in both (+6.02 dB)
// in what the detector and the validator see. Every level shown or written (the dialog's saved
// keys, quavix-decode's output) adds this offset, so that the same sound gives the same level
// everywhere. Any thread; no state.
double LevelOffsetDb(int channelMode);
