#pragma once
// The plot of the eight tone magnitudes: a ring of the most recent records, one per pixel
// column, drawn as eight coloured traces in eight lanes on black, oldest at the left and newest
// at the right, with an inverting cross-hair that reads out the magnitude under the cursor.
//
// Threads: user-interface thread only; every operation below takes no lock.
#include "detector/Magnitudes.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

struct PixelCanvas;
class CFrameClock;

class CMagnitudesView : public QWidget {
    Q_OBJECT
public:
    explicit CMagnitudesView(QWidget* parent = nullptr);

    // UI thread, no lock. Copies the record into the ring and asks for a repaint; a view
    // without columns drops it. The caller keeps the record.
    void AddMagnitudes(const CMagnitudes& record);
    // UI thread, no lock. The largest magnitude in the ring, at least 1e-6.
    double GetMaximum() const;
    // UI thread, no lock: the display frame the view shares with other showers of reports
    // (the view starts with one of its own); the caller keeps the clock alive as long as the view.
    void SetFrameClock(CFrameClock* clock);
    // UI thread, no lock: a repaint waiting for the frame's end is asked for now.
    void Flush();

    // Receives the address of the level under the cursor, valid during the call; called
    // synchronously on every mouse move while the scale is above 1e-8. UI thread, no lock.
    using PointReceiver = std::function<void(const double* level)>;
    void SetPointReceiver(PointReceiver receiver);

    // The colour of tone k's trace (0 white ... 7 grey). Any thread.
    static QColor ToneColour(int tone);

    // Inspection (UI thread, no lock): ring length (0 until sized), pixels per magnitude unit,
    // the cross-hair position ((-1, -1): none), and the picture last shown.
    int RingSize() const { return static_cast<int>(m_History.size()); }
    double GetScale() const { return m_Scale; }
    QPoint CrossHair() const { return m_Cross; }
    const QImage& Picture() const { return m_Picture; }

    // UI thread, no lock: what the plot's tooltip says at a cursor row: the lane's tone and its
    // frequency (the bottom lane 697 Hz, the top one 1633 Hz); empty outside the lanes.
    QString LaneTip(int y) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SizeRing();
    void RenderPlot();
    void DrawTrace(const PixelCanvas& canvas, int tone, int height);
    void DrawCrossHair(const PixelCanvas& canvas, QPoint point);
    void InvertCrossHair(QPoint point);
    void RequestRepaint();
    void OnFrameEnd();

    std::vector<CMagnitudes> m_History;
    int m_WritePos = 0;
    double m_Scale = 1e-6;
    double m_Level = 0.0;
    QPoint m_Cross{-1, -1};

    PointReceiver m_PointReceiver;
    // What the screen shows: the plot and the cross-hair. Redrawn from the ring only when a
    // record arrived or the size changed; cross-hair moves invert it in place.
    QImage m_Picture;
    bool m_PlotStale = true;
    // Records arrive faster than a screen can show them: the plot is repainted at most once
    // per display frame, the last records of a frame in the repaint that ends it.
    CFrameClock* m_Clock = nullptr;
    bool m_RepaintPending = false;
};
