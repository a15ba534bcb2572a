#include "ui/ErrorBoxes.h"

#include "platform/Trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {
constexpr const char* kSource = "quavixdlg";

// Built on the requesting thread, read on the UI thread. Qt's event queue hands it over, but
// inside Qt, which the race detector cannot see into; the flag makes the hand-over one it can.
class CBoxEvent : public QEvent {
public:
    CBoxEvent(std::string text, std::string title, std::thread::id thread)
        : QEvent(Type()), m_Text(std::move(text)), m_Title(std::move(title)), m_Thread(thread) {
        m_Published.store(true, std::memory_order_release);
    }
    // The receiving thread, before it reads the rest.
    void Receive() const { (void)m_Published.load(std::memory_order_acquire); }
    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    std::string m_Text;
    std::string m_Title;
    std::thread::id m_Thread;
    std::atomic<bool> m_Published{false};
};
} // namespace

// Threads whose box is open or waiting to be shown.
struct CErrorBoxes::Busy {
    std::mutex m_Lock;
    std::set<std::thread::id> m_Threads;

    bool Claim(std::thread::id thread) {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Threads.insert(thread).second;
    }
    void Release(std::thread::id thread) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Threads.erase(thread);
    }
};

CErrorBoxes::CErrorBoxes(QWidget* owner) : m_Owner(owner), m_Busy(std::make_shared<Busy>()) {
    SetErrorBoxHandler([this](const std::string& text, const std::string& title) { Request(text, title); });
}

CErrorBoxes::~CErrorBoxes() {
    SetErrorBoxHandler({});
}

void CErrorBoxes::Request(const std::string& text, const std::string& title) {
    if (QThread::currentThread() == thread()) {
        Show(text, title);
        return;
    }
    const std::thread::id self = std::this_thread::get_id();
    if (!m_Busy->Claim(self)) {
        QTRACE(kSource, "error box not shown, one of this thread's is open: %s: %s\n", title.c_str(),
               text.c_str());
        return;
    }
    QCoreApplication::postEvent(this, new CBoxEvent(text, title, self));
}

void CErrorBoxes::customEvent(QEvent* event) {
    if (event->type() != CBoxEvent::Type()) {
        QObject::customEvent(event);
        return;
    }
    auto* box = static_cast<CBoxEvent*>(event);
    box->Receive();
    const std::shared_ptr<Busy> busy = m_Busy; // the box's event loop may outlive this object
    Show(box->m_Text, box->m_Title);
    busy->Release(box->m_Thread);
}

void CErrorBoxes::Show(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, m_Owner);
    box.setObjectName(QStringLiteral("errorBox"));
    box.exec();
}
