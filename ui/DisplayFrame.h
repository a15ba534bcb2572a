#pragma once
// The display frame: the shortest time between two repaints of what the detector's reports
// change (the plot and the value fields). At 48000 Hz reports come about 230 times a second,
// in bursts; laying out text and repainting for each one cost several times more than the
// detection itself. Ten frames a second are the pace of a level meter: the plot moves on in
// steps of a few tens of pixels, and a dialog left listening all day costs about as much as a
// plain recorder twice over (at 20 frames a second it cost 2.7 times as much).
inline constexpr int kDisplayFrameMs = 100;
