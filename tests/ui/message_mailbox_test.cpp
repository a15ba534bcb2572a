// The dialog's mailbox between the capture thread and the user-interface thread: which posts
// wake the taker, posting order across takes and threads with no message stranded, and the
// records of messages never taken freed with the mailbox.
#include "QtSanitizers.h"

#include "detector/DtmfMessages.h"
#include "detector/KeyPress.h"
#include "detector/Magnitudes.h"
#include "ui/MessageMailbox.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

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
        CMessageMailbox mailbox([] {});
        mailbox.Post(QueuedMessage{WM_DTMF_MAGNITUDES, 0, reinterpret_cast<LPARAM>(new CMagnitudes())});
        mailbox.Post(QueuedMessage{WM_DTMF_PRESS, 0, reinterpret_cast<LPARAM>(new CKeyPress{'5', 0, 1, 0, 0})});
        mailbox.Post(QueuedMessage{WM_DTMF_MAGNITUDES, 0, 0}); // no record: nothing to free
        mailbox.Post(QueuedMessage{WM_DTMF_KEY, '5', 0});
        // the sanitizer's leak check sees the two records go with the mailbox
    }
};

QTEST_MAIN(MessageMailboxTest)
#include "message_mailbox_test.moc"
