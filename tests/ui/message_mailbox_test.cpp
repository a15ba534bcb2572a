// The dialog's mailbox between the capture thread and the user-interface thread: which posts
// wake the taker, posting order across takes and threads with no message stranded, posts
// refused without memory instead of throwing on the capture thread, and the records of messages
// never taken freed with the mailbox.
#include "QtSanitizers.h"

#include "detector/DtmfMessages.h"
#include "detector/KeyPress.h"
#include "detector/Magnitudes.h"
#include "ui/MessageMailbox.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

// The program's allocator, for fault injection: a thread may make every allocation fail, and
// the test may watch for two blocks being freed.
namespace {
thread_local bool t_OutOfMemory = false;
std::atomic<const void*> g_Watched[2];
std::atomic<int> g_WatchedFreed{0};

void* Allocate(std::size_t size) {
    if (t_OutOfMemory)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void Free(void* p) noexcept {
    for (auto& watched : g_Watched) {
        const void* expected = p;
        if (p != nullptr && watched.compare_exchange_strong(expected, nullptr))
            g_WatchedFreed.fetch_add(1);
    }
    std::free(p);
}

// While it lives, every allocation on this thread fails.
struct OutOfMemory {
    OutOfMemory() { t_OutOfMemory = true; }
    ~OutOfMemory() { t_OutOfMemory = false; }
};
} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

class MessageMailboxTest : public QObject {
    Q_OBJECT

private slots:
    // A script of posts (P) and takes (T): the wake-ups it costs and what each take finds.
    void wakesOnlyWhenTheTakerWouldNotLookAgain_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("wakes");
        QTest::addColumn<QList<int>>("taken");
        QTest::newRow("a burst wakes once") << "PPPT" << 1 << QList<int>{3};
        QTest::newRow("a take that found some promises another look") << "PTPPT" << 1 << QList<int>{1, 2};
        QTest::newRow("a take that found none: the next post wakes") << "PTTPT" << 2 << QList<int>{1, 0, 1};
        QTest::newRow("a look before any post") << "TPT" << 1 << QList<int>{0, 1};
        QTest::newRow("frames of reports, then quiet, then one")
            << "PPTPPTTPT" << 2 << QList<int>{2, 2, 0, 1};
    }
    void wakesOnlyWhenTheTakerWouldNotLookAgain() {
        QFETCH(QString, script);
        QFETCH(int, wakes);
        QFETCH(QList<int>, taken);
        int woken = 0;
        CMessageMailbox mailbox([&woken] { ++woken; });
        QList<int> found;
        std::vector<QueuedMessage> batch;
        for (QChar step : script) {
            if (step == QLatin1Char('P')) {
                mailbox.Post(QueuedMessage{WM_DTMF_KEY, '1', 0});
            } else {
                mailbox.Take(batch);
                found.append(static_cast<int>(batch.size()));
                batch.clear();
            }
        }
        QCOMPARE(woken, wakes);
        QCOMPARE(found, taken);
    }

    // One thread posts as the capture does; the other takes only when woken or when it promised
    // to look again, as the dialog does: every message arrives, in order, and the wake-ups stay
    // below the looks.
    void aTakerThatLooksOnlyWhenToldMissesNothing() {
        constexpr WPARAM kPosts = 20000;
        std::atomic<int> wakes{0};
        std::atomic<bool> woken{false};
        CMessageMailbox mailbox([&] {
            wakes.fetch_add(1, std::memory_order_relaxed);
            woken.store(true, std::memory_order_release);
        });
        std::thread capture([&mailbox] {
            for (WPARAM i = 0; i < kPosts; ++i) {
                mailbox.Post(QueuedMessage{WM_DTMF_MAXIMUM, i, 0});
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
        std::vector<QueuedMessage> batch;
        WPARAM next = 0;
        bool promised = false;
        int looks = 0;
        bool inOrder = true;
        QDeadlineTimer deadline(5000);
        while (next < kPosts && !deadline.hasExpired()) {
            if (!promised && !woken.exchange(false, std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            ++looks;
            promised = mailbox.Take(batch);
            for (const QueuedMessage& message : batch)
                inOrder = inOrder && message.wParam == next++;
            batch.clear();
        }
        capture.join();
        QVERIFY(inOrder);
        QCOMPARE(next, kPosts); // a lost wake-up would leave messages behind until the deadline
        QVERIFY(wakes.load() <= looks);
    }

    void recordsNeverTakenAreFreed() {
        auto* magnitudes = new CMagnitudes();
        auto* press = new CKeyPress{'5', 0, 1, 0, 0};
        g_WatchedFreed = 0;
        g_Watched[0] = magnitudes;
        g_Watched[1] = press;
        {
            CMessageMailbox mailbox([] {});
            mailbox.Post(QueuedMessage{WM_DTMF_MAGNITUDES, 0, reinterpret_cast<LPARAM>(magnitudes)});
            mailbox.Post(QueuedMessage{WM_DTMF_PRESS, 0, reinterpret_cast<LPARAM>(press)});
            mailbox.Post(QueuedMessage{WM_DTMF_MAGNITUDES, 0, 0}); // no record: nothing to free
            mailbox.Post(QueuedMessage{WM_DTMF_KEY, '5', 0});
            QCOMPARE(g_WatchedFreed.load(), 0); // the mailbox holds them
        }
        QCOMPARE(g_WatchedFreed.load(), 2);
    }

    // The capture thread posts until the queue needs memory that is not there: that post is
    // refused (its record stays with the sender) instead of throwing, and every message before
    // and after it arrives, in order, with one wake-up.
    void aPostWithoutMemoryIsRefusedAndLosesNothing() {
        int woken = 0;
        CMessageMailbox mailbox([&woken] { ++woken; });
        auto* press = new CKeyPress{'7', 0, 1, 0, 0};
        WPARAM posted = 0;
        bool refused = false;
        for (; posted < 100000 && !refused; ++posted) {
            const OutOfMemory outOfMemory;
            refused = !mailbox.Post(QueuedMessage{WM_DTMF_PRESS, posted, reinterpret_cast<LPARAM>(press)});
        }
        QVERIFY2(refused, "no post needed memory");
        delete press; // refused: still the sender's
        const WPARAM kept = posted - 1;
        QVERIFY(mailbox.Post(QueuedMessage{WM_DTMF_KEY, kept, 0}));
        std::vector<QueuedMessage> batch;
        QVERIFY(mailbox.Take(batch));
        QCOMPARE(batch.size(), std::size_t(kept + 1));
        for (WPARAM i = 0; i < batch.size(); ++i)
            QCOMPARE(batch[i].wParam, i);
        for (QueuedMessage& message : batch)
            message.lParam = 0; // one record, posted many times and already freed
        QCOMPARE(woken, 1);
    }

    // A wake-up that cannot be sent (no memory for the event) leaves the message queued and the
    // taker not promised: the next post wakes it.
    void aWakeWithoutMemoryIsTriedAgain() {
        int woken = 0;
        int tries = 0;
        CMessageMailbox mailbox([&] {
            if (++tries == 1)
                throw std::bad_alloc();
            ++woken;
        });
        QVERIFY(mailbox.Post(QueuedMessage{WM_DTMF_KEY, '1', 0}));
        QVERIFY(mailbox.Post(QueuedMessage{WM_DTMF_KEY, '2', 0}));
        QCOMPARE(woken, 1);
        std::vector<QueuedMessage> batch;
        QVERIFY(mailbox.Take(batch));
        QCOMPARE(batch.size(), std::size_t(2));
    }
};

QTEST_MAIN(MessageMailboxTest)
#include "message_mailbox_test.moc"
