#pragma once
// One-pixel lines written straight into an image: one pixel per step along the longer axis,
// the other coordinate stepping where the ideal line crosses the half, and the end point left
// out, so that a polyline's segments meet without drawing a shared pixel twice.
//
// Threads: any, on an image no other thread touches; no lock.
#include <QImage>
#include <QPoint>

// Direct access to the pixels of an RGB32 or ARGB32 image, taken once for many lines (taking it
// detaches the image from any copy).
struct PixelCanvas {
    explicit PixelCanvas(QImage& image)
        : m_Bits(image.bits()), m_Stride(image.bytesPerLine()), m_Width(image.width()),
          m_Height(image.height()) {}
    uchar* m_Bits;
    qsizetype m_Stride;
    int m_Width;
    int m_Height;
};

// Draws from `from` up to but not including `to`; pixels outside the canvas are skipped. Rows
// are held to just outside the canvas first, so a far-off point costs no more than one that is
// just off the edge.
void DrawPixelLine(const PixelCanvas& canvas, QPoint from, QPoint to, QRgb colour);
// Inverts the colour of every pixel from `from` up to but not including `to` (a horizontal or
// vertical line); pixels outside the canvas are skipped.
void InvertPixelLine(const PixelCanvas& canvas, QPoint from, QPoint to);

inline void DrawPixelLine(QImage& image, QPoint from, QPoint to, QRgb colour) {
    DrawPixelLine(PixelCanvas(image), from, to, colour);
}
