// The key log kept: the keys with their times saved as CSV, Clear keys, the context menus that
// offer both (the log's own copy and select-all kept), and the "Validated keys" switch choosing
// whether the log takes the detector's keys or the validated presses.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "detector/KeyPress.h"
#include "platform/sound/simulated/SimulatedCaptureBuffer.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "tests/support/DtmfSignal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace quavix::test;

namespace {

void DeliverPress(CQuavixDlg& dlg, char key, std::uint64_t start, std::uint64_t end, double row = -10.0,
                  double col = -11.0) {
    auto* press = new CKeyPress{key, start, end, row, col};
    Deliver(dlg, WM_DTMF_PRESS, 0, reinterpret_cast<LPARAM>(press));
}

QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("<unreadable>")};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const QRegularExpression kIsoTime(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));

} // namespace

class KeyLogTest : public QObject, protected CSimulatedDialogCase {
    Q_OBJECT

    QTemporaryDir m_Dir;

    CQuavixDlg& Dlg() { return *m_Dlg; }
    QString Log() { return Control<QPlainTextEdit>(Dlg(), "keyLog")->toPlainText(); }
    QCheckBox* Validated() { return Control<QCheckBox>(Dlg(), "validatedKeysCheck"); }
    void Start() { Control<QPushButton>(Dlg(), "startButton")->click(); }

private slots:
    void init() { Begin(Dialog::Made); }
    void cleanup() { End(); }

    void savedKeysCarryTheirTimes() {
        Control<QComboBox>(Dlg(), "rateList")->setCurrentIndex(6); // 48000 Hz
        const QDateTime before = QDateTime::currentDateTime();
        Start();
        for (char key : {'1', '1', '#'}) // a key held is kept once, as the log shows it
            DeliverKey(Dlg(), key);
        // the keys stay across Stop and Start; the presses count from the new Start
        Control<QPushButton>(Dlg(), "stopButton")->click();
        Validated()->setChecked(true);
        Start();
        DeliverPress(Dlg(), '5', 48000, 52800, -10.04, -12.36); // 1.000 s to 1.100 s
        DeliverPress(Dlg(), '5', 62400, 66240);                 // the same key pressed again
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(Log(), QStringLiteral("1#\n55")); // the switch ends the detector's line

        const QString path = m_Dir.filePath(QStringLiteral("keys.csv"));
        QVERIFY(Dlg().SaveKeys(path));
        const QStringList lines = ReadLines(path);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("time,seconds,key,end,row_dbfs,col_dbfs"));
        QStringList keys;
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList cells = lines[i].split(QLatin1Char(','));
            QCOMPARE(cells.size(), 6);
            QVERIFY2(kIsoTime.match(cells[0]).hasMatch(), qPrintable(cells[0]));
            const QDateTime when = QDateTime::fromString(cells[0], Qt::ISODateWithMs);
            QVERIFY(when.isValid());
            keys << cells[2];
            if (i <= 2) { // the detector's keys: arrival times, no press details
                QVERIFY(when >= before.addMSecs(-1) && when <= after.addMSecs(1));
                QVERIFY(cells[1].toDouble() >= 0.0 && cells[1].toDouble() < 10.0);
                QCOMPARE(cells.mid(3), QStringList({"", "", ""}));
            }
        }
        QCOMPARE(keys, QStringList({"1", "#", "5", "5"}));
        // validated presses: start and end from their frames, levels of one channel with one
        // decimal (Left + Right sees a tone of both channels 6.02 dB louder)
        QCOMPARE(lines[3].section(QLatin1Char(','), 1), QStringLiteral("1.000,5,1.100,-16.1,-18.4"));
        QCOMPARE(lines[4].section(QLatin1Char(','), 1), QStringLiteral("1.300,5,1.380,-16.0,-17.0"));
    }

    // The saved levels are those of one channel in every channel mode, as quavix-decode gives
    // them: the modes that add two channels take the 6.02 dB of the sum off.
    void savedLevelsAreThoseOfOneChannel_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("levels");
        QTest::newRow("Left + Right") << 0 << "-10.0,-13.0";
        QTest::newRow("Left") << 1 << "-4.0,-7.0";
        QTest::newRow("Right") << 2 << "-4.0,-7.0";
        QTest::newRow("Left - Right") << 3 << "-10.0,-13.0";
    }
    void savedLevelsAreThoseOfOneChannel() {
        QFETCH(int, mode);
        QFETCH(QString, levels);
        Control<QComboBox>(Dlg(), "channelList")->setCurrentIndex(mode);
        Validated()->setChecked(true);
        Start();
        DeliverPress(Dlg(), '1', 800, 1600, -3.98, -6.98);
        const QString path = m_Dir.filePath(QStringLiteral("levels.csv"));
        QVERIFY(Dlg().SaveKeys(path));
        QCOMPARE(ReadLines(path).value(1).section(QLatin1Char(','), 4), levels);
    }

    void aFailedSaveSaysSoAndKeepsTheKeys() {
        Start();
        DeliverKey(Dlg(), '7');
        QString text;
        CModalCloser closer(
            [&](QWidget* box) { text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text(); });
        QVERIFY(!Dlg().SaveKeys(m_Dir.filePath(QStringLiteral("no/such/folder/keys.csv"))));
        QCOMPARE(closer.Count(), 1);
        QVERIFY2(text.contains(QStringLiteral("could not be saved")), qPrintable(text));
        QCOMPARE(Dlg().KeyRecords().Records().size(), std::size_t(1));
    }

    void clearKeysEmptiesTheLogAndTheRecords() {
        Start();
        for (char key : {'4', '2'})
            DeliverKey(Dlg(), key);
        std::unique_ptr<QMenu> menu(Dlg().CreateContextMenu());
        QAction* clear = menu->findChild<QAction*>(QStringLiteral("clearKeysAction"));
        QVERIFY(clear != nullptr);
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("saveKeysAction"))->isEnabled());
        clear->trigger();
        QCOMPARE(Log(), QString());
        QVERIFY(Dlg().KeyRecords().Records().empty());
        // an empty log: the key shown last is news again
        DeliverKey(Dlg(), '2');
        QCOMPARE(Log(), QStringLiteral("2"));
        const QString path = m_Dir.filePath(QStringLiteral("one.csv"));
        QVERIFY(Dlg().SaveKeys(path));
        QCOMPARE(ReadLines(path).size(), 2);
    }

    void theMenusOfferTheKeyActions() {
        std::unique_ptr<QMenu> menu(Dlg().CreateContextMenu());
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions[0]->text(), QStringLiteral("Clear keys"));
        QCOMPARE(actions[1]->text(), QString::fromUtf8("Save keys\u2026"));
        QVERIFY(!actions[1]->isEnabled()); // nothing to save yet
#ifndef Q_OS_WIN
        QCOMPARE(actions.back()->text(), QStringLiteral("&About Quavix...")); // still there
#endif
        // the log's own menu keeps its edit actions and ends with the key actions
        auto* log = Control<QPlainTextEdit>(Dlg(), "keyLog");
        QCOMPARE(log->contextMenuPolicy(), Qt::CustomContextMenu);
        QStringList seen;
        CModalCloser closer;
        QTimer::singleShot(0, [&] {
            // a menu is a popup, not a modal box: look for it once it is open
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            for (QAction* a : QApplication::activePopupWidget()->actions())
                seen << a->objectName();
            QApplication::activePopupWidget()->close();
        });
        emit log->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(seen.contains(QStringLiteral("edit-copy")));
        QVERIFY(seen.contains(QStringLiteral("select-all")));
        QCOMPARE(seen.mid(seen.size() - 2), QStringList({"clearKeysAction", "saveKeysAction"}));
    }

    void theSwitchChoosesWhatTheLogTakes() {
        Start();
        QVERIFY(!Validated()->isChecked()); // off by default: the detector's keys as ever
        QVERIFY(!Dlg().Detector()->IsValidating());
        DeliverKey(Dlg(), '1');
        DeliverPress(Dlg(), '9', 100, 900); // freed, not shown
        DeliverKey(Dlg(), '2');
        QCOMPARE(Log(), QStringLiteral("12"));
        Validated()->setChecked(true);
        QVERIFY(Dlg().Detector()->IsValidating());
        DeliverKey(Dlg(), '3'); // the detector goes on reporting; the log no longer takes it
        DeliverPress(Dlg(), '4', 100, 900);
        DeliverPress(Dlg(), '4', 1300, 2100);
        // a line break between the streams: "1244" would read as one run with 4 pressed twice
        QCOMPARE(Log(), QStringLiteral("12\n44"));
        Validated()->setChecked(false);
        QVERIFY(!Dlg().Detector()->IsValidating());
        DeliverPress(Dlg(), '6', 100, 900);
        DeliverKey(Dlg(), '4'); // the last key shown, held on
        DeliverKey(Dlg(), '7');
        QCOMPARE(Log(), QStringLiteral("12\n44\n7"));
        QCOMPARE(Dlg().KeyRecords().Records().size(), std::size_t(5));
        // a press without a record changes nothing
        Deliver(Dlg(), WM_DTMF_PRESS, 0, 0);
        QCOMPARE(Log(), QStringLiteral("12\n44\n7"));
        // switching back and forth with no key in between marks once
        Validated()->setChecked(true);
        Validated()->setChecked(false);
        DeliverKey(Dlg(), '8');
        QCOMPARE(Log(), QStringLiteral("12\n44\n7\n8"));
    }

    // A press still sounding when Stop is pressed is finished and kept, as at the end of a file.
    // The capture is fed block by block as a sound card would, so that the validator has seen
    // 334 ms of the key and not its end when Stop comes.
    void aPressStillSoundingAtStopIsKept() {
        Validated()->setChecked(true);
        Start();
        CSignal signal(8000);
        signal.Gap(50).Key('5', 400);
        constexpr std::uint32_t kBlock = 4096; // the capture's default block
        for (int block = 0; block < 3; ++block) {
            QCOMPARE(m_Sim->ActiveCapture()->Produce(signal.Bytes() + block * kBlock, kBlock), kBlock);
            QVERIFY(m_Sim->WaitForCalls("Unlock", block + 1, 5000)); // the block went to the detector
        }
        Control<QPushButton>(Dlg(), "stopButton")->click();
        QCOMPARE(Log(), QStringLiteral("5"));
        const std::vector<CKeyRecord>& records = Dlg().KeyRecords().Records();
        QCOMPARE(records.size(), std::size_t(1));
        QVERIFY(records[0].end.has_value());
        QVERIFY2(std::abs(records[0].sinceStart - 0.050) < 0.02, qPrintable(QString::number(records[0].sinceStart)));
        QVERIFY2(*records[0].end > 0.3 && *records[0].end <= 0.385, qPrintable(QString::number(*records[0].end)));
    }

    void undeliveredPressesAreFreed() {
        for (int i = 0; i < 3; ++i)
            Dlg().PostMessage(WM_DTMF_PRESS, 0, reinterpret_cast<LPARAM>(new CKeyPress{'1', 0, 1, 0, 0}));
        m_Dlg.reset(); // the sanitizer's leak check sees the records go with their events
    }
};

QTEST_MAIN(KeyLogTest)
#include "key_log_test.moc"
