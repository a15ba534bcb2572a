/*
 * Paces text written to line edits with one countdown of frame ends shared by every field: the
 * first write shows and starts it, and later writes, to other fields too, are parked until it
 * reaches zero. Parked texts then show together and the countdown restarts; with none parked the
 * pacer falls idle.
 */
#include "ui/FieldPacer.h"

#include "ui/FrameClock.h"

#include <algorithm>

namespace {
void Show(QLineEdit* field, const QString& text) {
    // Equal text is skipped, and a field destroyed while its text waited reads as null here.
    if (field != nullptr && field->text() != text)
        field->setText(text);
}
} // namespace

CFieldPacer::CFieldPacer(QObject* parent, CFrameClock* clock, int framesPerShowing)
    : QObject(parent), m_Clock(clock != nullptr ? clock : new CFrameClock(this)),
      m_FramesPerShowing(std::max(1, framesPerShowing)) {
    connect(m_Clock, &CFrameClock::Ended, this, &CFieldPacer::OnFrameEnd);
}

void CFieldPacer::SetText(QLineEdit* field, const QString& text) {
    if (m_FramesLeft == 0) {
        Show(field, text);
        m_FramesLeft = m_FramesPerShowing;
        m_Clock->Open();
        return;
    }
    auto it =
        std::find_if(m_Pending.begin(), m_Pending.end(), [&](const Pending& p) { return p.field == field; });
    if (it != m_Pending.end())
        it->text = text;
    else
        m_Pending.push_back({field, text});
}

void CFieldPacer::SetTextNow(QLineEdit* field, const QString& text) {
    std::erase_if(m_Pending, [&](const Pending& p) { return p.field == field; });
    Show(field, text);
}

void CFieldPacer::Flush() {
    for (const Pending& p : m_Pending)
        Show(p.field, p.text);
    m_Pending.clear();
}

void CFieldPacer::OnFrameEnd() {
    // A shared clock also ends frames that others opened while this pacer was idle.
    if (m_FramesLeft == 0)
        return;
    if (--m_FramesLeft > 0) {
        m_Clock->Open(); // the period goes on to its last frame
        return;
    }
    if (m_Pending.empty())
        return; // idle: the next write shows at once
    Flush();
    m_FramesLeft = m_FramesPerShowing;
    m_Clock->Open();
}
