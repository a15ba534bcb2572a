#pragma once
// Text fields that reports rewrite many times a second: a write shows at once when no write
// has shown within the current showing period (one display frame, or several: a number that
// changes twenty times a second cannot be read anyway), and otherwise at the period's end, the
// latest text of each field only. The period ends with a frame, so that the fields are
// repainted together with whatever else the frame shows.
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
    // a frame of its own. framesPerShowing: the display frames in one showing period (1 or more).
    explicit CFieldPacer(QObject* parent = nullptr, CFrameClock* clock = nullptr, int framesPerShowing = 1);

    // UI thread, no lock: the text now, or at the end of the showing period.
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
    int m_FramesPerShowing;
    int m_FramesLeft = 0; // frame ends to come in the current showing period; 0: none running
};
