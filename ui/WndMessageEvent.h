#pragma once
// A posted window message as a Qt event: message, wParam and lParam, delivered on the
// receiver's thread in posting order. A magnitude record carried by WM_DTMF_MAGNITUDES, or a press
// carried by WM_DTMF_PRESS, belongs to the event until the handler takes it; an event destroyed
// undelivered frees it.
//
// Threads: constructed on any thread, handled and destroyed on the receiver's thread; no lock.
#include "platform/Message.h"

#include <QEvent>

class CWndMessageEvent : public QEvent {
public:
    // Any thread, no lock.
    CWndMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);
    // The receiver's thread (or whoever discards the event), no lock: frees a record still held.
    ~CWndMessageEvent() override;
    CWndMessageEvent(const CWndMessageEvent&) = delete;
    CWndMessageEvent& operator=(const CWndMessageEvent&) = delete;

    // The event type shared by all posted window messages. Any thread.
    static QEvent::Type EventType();

    // The receiver's thread, no lock.
    UINT Message() const { return m_Message; }
    WPARAM WParam() const { return m_WParam; }
    // Hands lParam (and whatever it owns) to the caller; the event keeps 0.
    LPARAM TakeLParam();

private:
    UINT m_Message;
    WPARAM m_WParam;
    LPARAM m_LParam;
};
