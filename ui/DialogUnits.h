#pragma once
// Dialog units: layout positions that scale with the dialog's font. A horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its height.
//
// Threads: user-interface thread (it measures a font); no lock.
#include <QFont>
#include <QRect>

class CDialogUnits {
public:
    // UI thread, no lock: measures the font.
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int baseWidth, int baseHeight) : m_BaseWidth(baseWidth), m_BaseHeight(baseHeight) {}

    // Any thread, no lock: rounded to the nearest pixel.
    int ToPixelsX(int du) const;
    int ToPixelsY(int du) const;
    QRect ToPixels(int x, int y, int width, int height) const;
    QSize ToPixels(int width, int height) const { return {ToPixelsX(width), ToPixelsY(height)}; }

    int BaseWidth() const { return m_BaseWidth; }
    int BaseHeight() const { return m_BaseHeight; }

private:
    int m_BaseWidth;
    int m_BaseHeight;
};
