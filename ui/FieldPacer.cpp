#include "ui/FieldPacer.h"

#include "ui/DisplayFrame.h"

#include <algorithm>

namespace {
void Show(QLineEdit* field, const QString& text) {
    if (field != nullptr && field->text() != text)
        field->setText(text);
}
} // namespace

CFieldPacer::CFieldPacer(QObject* parent) : QObject(parent) {
    m_Frame.setSingleShot(true);
    m_Frame.setInterval(kDisplayFrameMs);
    connect(&m_Frame, &QTimer::timeout, this, &CFieldPacer::OnFrameEnd);
}

void CFieldPacer::SetText(QLineEdit* field, const QString& text) {
    if (!m_Frame.isActive()) {
        Show(field, text);
        m_Frame.start();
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
    if (m_Pending.empty())
        return; // idle: the next write shows at once
    Flush();
    m_Frame.start();
}
