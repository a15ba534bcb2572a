#include "ui/FrameClock.h"

CFrameClock::CFrameClock(QObject* parent, int frameMs) : QObject(parent) {
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(frameMs);
    // Coarse: the window system may fold the frame's wake-up into another one close by.
    m_Timer.setTimerType(Qt::CoarseTimer);
    connect(&m_Timer, &QTimer::timeout, this, &CFrameClock::Ended);
}

void CFrameClock::Open() {
    if (!m_Timer.isActive())
        m_Timer.start();
}
