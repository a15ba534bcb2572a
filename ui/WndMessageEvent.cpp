/*
 * Carries a posted message through Qt's event queue and deletes an untaken record as the type its
 * message number implies.
 */
#include "ui/WndMessageEvent.h"

#include "detector/DtmfMessages.h"
#include "detector/KeyPress.h"
#include "detector/Magnitudes.h"

CWndMessageEvent::CWndMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType()), m_Message(message), m_WParam(wParam), m_LParam(lParam) {}

CWndMessageEvent::~CWndMessageEvent() {
    if (m_Message == WM_DTMF_MAGNITUDES && m_LParam != 0)
        delete reinterpret_cast<CMagnitudes*>(m_LParam);
    if (m_Message == WM_DTMF_PRESS && m_LParam != 0)
        delete reinterpret_cast<CKeyPress*>(m_LParam);
}

QEvent::Type CWndMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Zeroing the member keeps the destructor from deleting a record the caller now owns; a second
// call returns 0.
LPARAM CWndMessageEvent::TakeLParam() {
    const LPARAM l = m_LParam;
    m_LParam = 0;
    return l;
}
