#pragma once
// The display frame as a clock that several showers of reports share: whoever shows something
// opens a frame; until it ends, whatever else changes waits, and at its end everything that
// waited is shown together, so that one wake-up and one repaint of the window serve them all.
// With nothing to show the clock stops, and the next change shows at once.
//
// Threads: user-interface thread only; no lock.
#include "ui/DisplayFrame.h"

#include <QObject>
#include <QTimer>

class CFrameClock : public QObject {
    Q_OBJECT
public:
    // UI thread, no lock.
    explicit CFrameClock(QObject* parent = nullptr, int frameMs = kDisplayFrameMs);

    // UI thread, no lock: true from Open until the frame's end.
    bool IsOpen() const { return m_Timer.isActive(); }
    // UI thread, no lock: something is shown now; an open frame keeps its end.
    void Open();

signals:
    // The frame ended: each listener shows what waited for it and opens the next frame if it
    // did show something.
    void Ended();

private:
    QTimer m_Timer;
};
