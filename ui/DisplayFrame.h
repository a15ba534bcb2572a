#pragma once
// The display frame: the shortest time between two repaints of what the detector's reports
// change (the plot and the value fields). At high rates reports come hundreds of times a second,
// in bursts, and laying out text and repainting for each one costs far more than the detection
// itself. Ten frames a second are the pace of a level meter: the eye follows the plot moving on in
// steps of a few tens of pixels, and a dialog left listening all day stays cheap; a faster pace
// costs proportionally more without showing more that a reader can take in.
inline constexpr int kDisplayFrameMs = 100;
