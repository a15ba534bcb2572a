#pragma once
// The arithmetic of the magnitudes plot, kept apart from drawing so that it can be checked
// on its own. Heights are client pixels with y growing downward; the client area is split into
// eight lanes of equal height from the bottom, tone 0 lowest.
#include <cstdint>

namespace PlotGeometry {

inline constexpr int kTones = 8;
// Smallest maximum the plot scales to, so that silence does not blow up the scale.
inline constexpr double kMinMaximum = 1e-6;

// Lane height for a client height (whole pixels; the top height % 8 rows belong to no lane).
constexpr int LaneHeight(int height) {
    return height / kTones;
}

// Baseline row of tone k: the row a zero value is drawn at. Tone 0's lies just below the client.
constexpr int BaselineY(int height, int tone) {
    return height - LaneHeight(height) * tone;
}

// Pixels per magnitude unit for the largest value in the history: that value rises one lane.
inline double Scale(int height, double maximum) {
    return LaneHeight(height) / maximum;
}

// Row at which a value of tone k is drawn.
int ValueY(int height, int tone, double value, double scale);

// The magnitude that a cursor row stands for: its height above its lane's baseline in
// magnitude units; 0 above the highest lane or when the lanes have no height.
double LevelAt(int height, int y, double scale);

// The tone whose lane holds a cursor row (0 the bottom lane ... 7 the top one), as LevelAt
// counts the rows; -1 outside every lane or when the lanes have no height.
int LaneAt(int height, int y);

} // namespace PlotGeometry
