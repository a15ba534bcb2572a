#pragma once
// The error boxes of the device layer as modal message boxes with the error icon, owned by the
// main window. A request on the user-interface thread shows its box at once and returns when
// it is closed. A request from another thread is posted to the user-interface thread and
// returns at once; while one of that thread's boxes is open or queued, its further requests
// go to the trace only, so that one thread never piles up boxes.
//
// Threads: construct and destroy on the UI thread, before device threads run and after they
// have ended (it installs and removes the process's error-box handler); no lock of its own
// beyond the short one around the set of busy threads.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class CErrorBoxes : public QObject {
    Q_OBJECT
public:
    // UI thread, before any device thread runs: installs the handler; boxes belong to owner.
    explicit CErrorBoxes(QWidget* owner);
    // UI thread, after the device threads have ended: puts the default handler back.
    ~CErrorBoxes() override;

protected:
    void customEvent(QEvent* event) override;

private:
    struct Busy;
    void Request(const std::string& text, const std::string& title);
    void Show(const std::string& text, const std::string& title);

    QPointer<QWidget> m_Owner;
    std::shared_ptr<Busy> m_Busy;
};
