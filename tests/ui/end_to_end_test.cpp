// The dialog on the real private PulseAudio server: capture from the default source (the
// test sink's monitor) while a DTMF sequence plays into the sink; the key log shows it.
// Runs inside tests/scripts/with-pulse.sh.
#include "DialogTestSupport.h"
#include "QtSanitizers.h"

#include "tests/support/BackgroundProcess.h"
#include "tests/support/DtmfSignal.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace quavix::test;

class EndToEndTest : public QObject {
    Q_OBJECT

    CTemporaryConfig m_Config; // no remembered settings in or out

private slots:
    void keysPlayedIntoTheSinkAppearInTheLog() {
        if (qEnvironmentVariable("QUAVIX_TEST_PULSE") != QStringLiteral("1"))
            QSKIP("needs the private PulseAudio server: run inside tests/scripts/with-pulse.sh");
        const std::string keys = "147*2580369#ABCD";
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("keys.wav"));
        CSignal signal(8000);
        signal.Gap(100);
        for (char key : keys)
            signal.Key(key, 100).Gap(100);
        QVERIFY(WriteWav(wav.toStdString(), 8000, 2, 16, signal.Frames()));

        CQuavixDlg dialog;
        auto* devices = Control<QComboBox>(dialog, "deviceList");
        QVERIFY2(devices->count() > 0, "the server lists no capture device");
        QCOMPARE(devices->currentIndex(), 0); // the default source: the sink's monitor
        Control<QPushButton>(dialog, "startButton")->click();
        QCOMPARE(Text(dialog, "statusEdit"), QStringLiteral("Running"));

        // A plain fork and exec: QProcess's vfork-style start would leave the thread sanitizer
        // believing that this process is a forked child, so that the next thread the dialog
        // starts (a stream's bounded stop) would end the test.
        CBackgroundProcess player({"/usr/bin/paplay", "--device=test_sink", "--latency-msec=100", wav.toStdString()},
                                  {});
        auto* log = Control<QPlainTextEdit>(dialog, "keyLog");
        QTRY_COMPARE_WITH_TIMEOUT(log->toPlainText(), QString::fromStdString(keys), 15000);
        QCOMPARE(player.Finish(std::chrono::milliseconds(10000)), 0);
        Control<QPushButton>(dialog, "stopButton")->click();
        QCOMPARE(Text(dialog, "statusEdit"), QStringLiteral("Stopped"));
        QVERIFY(Text(dialog, "maxFromMaxEdit").toDouble() > 1.0);
    }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
