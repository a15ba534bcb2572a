/*
 * Keeps recent tone magnitudes in a ring, renders them into an image and copies that image to the
 * screen. AddMagnitudes marks the image stale and asks for a repaint, which the frame clock delays
 * while a frame is open; paintEvent then rebuilds the image if it is stale or of the wrong size.
 * Mouse moves skip the rebuild when the image is current: they invert the old cross-hair away and
 * the new one in. This works only as long as m_Cross matches what is drawn in the image.
 */
#include "ui/MagnitudesView.h"

#include "detector/DtmfTable.h"
#include "detector/InGoerzel.h"
#include "ui/FrameClock.h"
#include "ui/PixelLine.h"
#include "ui/PlotGeometry.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr QRgb kToneColours[PlotGeometry::kTones] = {
    qRgb(255, 255, 255), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),
    qRgb(0, 255, 255),   qRgb(255, 0, 255), qRgb(255, 255, 0), qRgb(128, 128, 128),
};

} // namespace

CMagnitudesView::CMagnitudesView(QWidget* parent) : QWidget(parent) {
    // The view paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    SetFrameClock(new CFrameClock(this));
}

// The previous clock is disconnected first, otherwise its frame ends would still trigger repaints.
// A clock must be set, since RequestRepaint uses it without a check.
void CMagnitudesView::SetFrameClock(CFrameClock* clock) {
    if (m_Clock != nullptr)
        disconnect(m_Clock, &CFrameClock::Ended, this, &CMagnitudesView::OnFrameEnd);
    m_Clock = clock;
    connect(m_Clock, &CFrameClock::Ended, this, &CMagnitudesView::OnFrameEnd);
}

QColor CMagnitudesView::ToneColour(int tone) {
    return QColor(kToneColours[tone]);
}

void CMagnitudesView::SetPointReceiver(PointReceiver receiver) {
    m_PointReceiver = std::move(receiver);
}

// The first positive width fixes the ring's length; later resizes leave it and its contents alone.
// Columns not yet written hold default records.
void CMagnitudesView::SizeRing() {
    if (!m_History.empty() || width() <= 0)
        return;
    m_History.assign(static_cast<std::size_t>(width()), CMagnitudes{});
    m_WritePos = 0;
}

void CMagnitudesView::AddMagnitudes(const CMagnitudes& record) {
    SizeRing();
    if (m_History.empty())
        return; // no columns to hold it
    m_History[static_cast<std::size_t>(m_WritePos)] = record;
    // After the step the write position names the oldest record, which the next one overwrites and
    // at which DrawTrace starts.
    m_WritePos = (m_WritePos + 1) % RingSize();
    m_PlotStale = true;
    RequestRepaint();
}

// The first change after a quiet spell is painted at once and opens a frame; changes within that
// frame share one repaint at its end.
void CMagnitudesView::RequestRepaint() {
    if (m_Clock->IsOpen()) {
        m_RepaintPending = true;
        return;
    }
    update();
    m_Clock->Open();
}

void CMagnitudesView::Flush() {
    if (!m_RepaintPending)
        return;
    m_RepaintPending = false;
    update();
}

void CMagnitudesView::OnFrameEnd() {
    // With nothing waiting no new frame is opened, so the clock stops until the next record.
    if (!m_RepaintPending)
        return;
    Flush();
    m_Clock->Open();
}

double CMagnitudesView::GetMaximum() const {
    double r = PlotGeometry::kMinMaximum;
    for (const CMagnitudes& entry : m_History)
        for (double v : entry.m_Value)
            if (v >= r)
                r = v;
    return r;
}

void CMagnitudesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_PlotStale = true;
}

void CMagnitudesView::paintEvent(QPaintEvent* event) {
    // The size is compared as well because the image is allocated only in RenderPlot.
    if (m_PlotStale || m_Picture.size() != size())
        RenderPlot();
    QPainter painter(this);
    painter.drawImage(event->rect(), m_Picture, event->rect());
}

void CMagnitudesView::RenderPlot() {
    if (m_Picture.size() != size())
        m_Picture = QImage(size(), QImage::Format_RGB32);
    m_PlotStale = false;
    if (m_Picture.isNull())
        return;
    m_Picture.fill(Qt::black);
    SizeRing();
    const int height = this->height();
    // With a height of 400 each lane is 50 pixels high, so a maximum of 0.5 gives a scale of 100
    // pixels per unit.
    m_Scale = PlotGeometry::Scale(height, GetMaximum());
    if (m_History.empty())
        return;
    const PixelCanvas canvas(m_Picture);
    for (int k = 0; k < PlotGeometry::kTones; ++k)
        DrawTrace(canvas, k, height);
    // The screen keeps the cross-hair that the next mouse move inverts away.
    if (m_Cross.x() != -1 && m_Cross.y() != -1)
        DrawCrossHair(canvas, m_Cross);
}

// Joins the ring's values from oldest to newest, one column each: with four entries and write
// position 1 the order is 1, 2, 3, 0. Each segment omits its end point, so the newest value's own
// pixel stays undrawn.
void CMagnitudesView::DrawTrace(const PixelCanvas& canvas, int tone, int height) {
    const int n = RingSize();
    int i = m_WritePos;
    QPoint from(0, PlotGeometry::ValueY(height, tone, m_History[static_cast<std::size_t>(i)][tone], m_Scale));
    const QRgb colour = kToneColours[tone];
    for (int x = 1; x < n; ++x) {
        i = (i + 1) % n;
        const QPoint to(
            x, PlotGeometry::ValueY(height, tone, m_History[static_cast<std::size_t>(i)][tone], m_Scale));
        DrawPixelLine(canvas, from, to, colour);
        from = to;
    }
}

void CMagnitudesView::DrawCrossHair(const PixelCanvas& canvas, QPoint point) {
    // A black pen in the mode NOT (pen XOR pixel) inverts every pixel under the lines, so drawing
    // the same cross-hair twice restores the picture; the pixel where the lines cross is inverted
    // twice and keeps its colour. The end points are left out, as with every line.
    InvertPixelLine(canvas, QPoint(0, point.y()), QPoint(canvas.m_Width, point.y()));
    InvertPixelLine(canvas, QPoint(point.x(), 0), QPoint(point.x(), canvas.m_Height));
}

// Changes the image in place and asks for a repaint of just the row and the column touched.
void CMagnitudesView::InvertCrossHair(QPoint point) {
    DrawCrossHair(PixelCanvas(m_Picture), point);
    update(QRect(0, point.y(), width(), 1));
    update(QRect(point.x(), 0, 1, height()));
}

void CMagnitudesView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // A client less than eight pixels high has lanes of no height and a scale of 0, by which
    // LevelAt would divide.
    if (m_Scale > 1e-8) {
        m_Level = PlotGeometry::LevelAt(height(), point.y(), m_Scale);
        if (m_PointReceiver)
            m_PointReceiver(&m_Level);
    }
    if (m_PlotStale || m_Picture.size() != size()) {
        // The coming paint draws the whole plot with the cross-hair at its new place.
        m_Cross = point;
        update();
        return;
    }
    // The old cross-hair must be inverted at exactly the point where it was drawn, before m_Cross
    // takes the new one.
    if (m_Cross.x() != -1 && m_Cross.y() != -1)
        InvertCrossHair(m_Cross);
    InvertCrossHair(point);
    m_Cross = point;
}

QString CMagnitudesView::LaneTip(int y) const {
    const int tone = PlotGeometry::LaneAt(height(), y);
    if (tone < 0)
        return {};
    // Tones 0 to 3 are the row tones, 4 to 7 the column tones.
    const bool row = tone < PlotGeometry::kTones / 2;
    return QStringLiteral("%1 Hz: the magnitude of the %2 tone, newest at the right")
        .arg(kDtmfTones[tone], 0, 'f', 0)
        .arg(row ? QStringLiteral("row") : QStringLiteral("column"));
}

// The plot's painting has no room for captions: the tooltip names the lane under the cursor.
bool CMagnitudesView::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = LaneTip(help->pos().y());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, this);
    return true;
}
