#pragma once
// The display frame: the shortest time between two repaints of what the detector's reports
// change (the plot and the value fields). At 48000 Hz reports come about 120 times a second,
// in bursts; laying out text and repainting for each one cost several times more than the
// detection itself. 20 frames a second keep the plot moving smoothly (it scrolls a few pixels a
// frame) and stay below any screen's rate.
inline constexpr int kDisplayFrameMs = 50;
