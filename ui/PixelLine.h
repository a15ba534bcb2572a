#pragma once
// One-pixel lines written straight into an image: one pixel per step along the longer axis,
// the other coordinate stepping where the ideal line crosses the half, and the end point left
// out, so that a polyline's segments meet without drawing a shared pixel twice.
//
// Threads: any, on an image no other thread touches; no lock.
#include <QImage>
#include <QPoint>

// Draws from `from` up to but not including `to` into an RGB32 or ARGB32 image; pixels outside
// the image are skipped. Rows are held to just outside the image first, so a far-off point
// costs no more than one that is just off the edge.
void DrawPixelLine(QImage& image, QPoint from, QPoint to, QRgb colour);
