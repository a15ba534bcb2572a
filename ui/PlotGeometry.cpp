#include "ui/PlotGeometry.h"

#include <algorithm>

#include <cmath>
#include <limits>

namespace PlotGeometry {

namespace {
// A value far off the scale must not overflow the conversion to a row; the line is clipped
// by the painter anyway, so any row well outside the client does.
int TruncToRow(double pixels) {
    constexpr double kLimit = 1 << 24;
    if (std::isnan(pixels))
        return 0;
    if (pixels > kLimit)
        return static_cast<int>(kLimit);
    if (pixels < -kLimit)
        return -static_cast<int>(kLimit);
    return static_cast<int>(pixels); // truncation toward zero
}
} // namespace

int ValueY(int height, int tone, double value, double scale) {
    return BaselineY(height, tone) - TruncToRow(value * scale);
}

double LevelAt(int height, int y, double scale) {
    const int lane = LaneHeight(height);
    const int d = height - y; // height of the cursor above the bottom edge
    if (lane == 0 || d > kTones * lane)
        return 0.0;
    return static_cast<double>(d % lane) / scale;
}

int LaneAt(int height, int y) {
    const int lane = LaneHeight(height);
    const int d = height - y;
    if (lane == 0 || d < 1 || d > kTones * lane)
        return -1;
    return std::min(d / lane, kTones - 1); // the top row is where tone 7's largest value reaches
}

} // namespace PlotGeometry
