#pragma once
// Text fields that reports rewrite many times a second: a write shows at once when no write
// has shown within the current display frame, and otherwise at the frame's end, the latest
// text of each field only.
//
// Threads: user-interface thread only; no lock.
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class CFrameClock;

class CFieldPacer : public QObject {
    Q_OBJECT
public:
    // UI thread, no lock. clock: the display frame shared with other showers of reports; none:
    // a frame of its own.
    explicit CFieldPacer(QObject* parent = nullptr, CFrameClock* clock = nullptr);

    // UI thread, no lock: the text now, or at the end of the display frame.
    void SetText(QLineEdit* field, const QString& text);
    // UI thread, no lock: the text now; a text still waiting for the field is dropped.
    void SetTextNow(QLineEdit* field, const QString& text);
    // UI thread, no lock: every waiting text now.
    void Flush();

private:
    void OnFrameEnd();

    struct Pending {
        QPointer<QLineEdit> field;
        QString text;
    };
    std::vector<Pending> m_Pending;
    CFrameClock* m_Clock;
};
