/*
 * Traces lines with integer error arithmetic and hands each pixel within the canvas to a small
 * action, which either overwrites or inverts it.
 */
#include "ui/PixelLine.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Steps from `from` toward `to`, leaving out `to`, and hands each pixel inside the canvas to
// plot as a pointer.
template <typename Plot> void WalkLine(const PixelCanvas& canvas, QPoint from, QPoint to, Plot plot) {
    const int width = canvas.m_Width;
    const int height = canvas.m_Height;
    int x = from.x();
    int y = std::clamp(from.y(), -1, height);
    const int x1 = to.x();
    const int y1 = std::clamp(to.y(), -1, height);
    const int dx = std::abs(x1 - x);
    // Kept negative so that one error term can balance steps in both directions.
    const int dy = -std::abs(y1 - y);
    const int sx = x < x1 ? 1 : -1;
    const int sy = y < y1 ? 1 : -1;
    int error = dx + dy;
    while (x != x1 || y != y1) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            plot(reinterpret_cast<QRgb*>(canvas.m_Bits + y * canvas.m_Stride) + x);
        // Both tests use this saved value, so one pass may step diagonally: from (0,0) to (3,1)
        // the pixels are (0,0), (1,0) and (2,1).
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}
} // namespace

void DrawPixelLine(const PixelCanvas& canvas, QPoint from, QPoint to, QRgb colour) {
    WalkLine(canvas, from, to, [colour](QRgb* pixel) { *pixel = colour; });
}

void InvertPixelLine(const PixelCanvas& canvas, QPoint from, QPoint to) {
    // The mask spares the top byte, and a second inversion restores the colour.
    WalkLine(canvas, from, to, [](QRgb* pixel) { *pixel ^= 0x00FFFFFFu; });
}
