#include "ui/DialogUnits.h"

#include <QFontMetrics>

namespace {
// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}
} // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the Latin letters, rounded, as dialog templates have always measured it.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_BaseWidth = (letters / 26 + 1) / 2;
    m_BaseHeight = metrics.height();
}

int CDialogUnits::ToPixelsX(int du) const {
    return MulDiv(du, m_BaseWidth, 4);
}
int CDialogUnits::ToPixelsY(int du) const {
    return MulDiv(du, m_BaseHeight, 8);
}

QRect CDialogUnits::ToPixels(int x, int y, int width, int height) const {
    return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height)};
}
