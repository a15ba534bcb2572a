// What reports change is shown at the display's pace: a burst of records costs one repaint of
// the plot per frame, and a field shows its first text at once and the latest of a burst at the
// frame's end.
#include "QtSanitizers.h"
#include "ui/DisplayFrame.h"
#include "ui/FieldPacer.h"
#include "ui/MagnitudesView.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QtTest>

namespace {
// Counts the paints a widget receives.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int m_Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        m_Paints += event->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

class DisplayPacingTest : public QObject {
    Q_OBJECT

private slots:
    void recordsBetweenFramesWaitForTheFrame() {
        CMagnitudesView view;
        view.resize(120, 80);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CPaintCounter counter(&view);
        QElapsedTimer clock;
        clock.start();
        CMagnitudes record;
        // records in many small bursts, the event loop running between them as it does
        // between the capture thread's deliveries: each burst alone would be a repaint
        for (int i = 0; i < 200; ++i) {
            record[i % 8] = i;
            view.AddMagnitudes(record);
            if (i % 10 == 9)
                QCoreApplication::processEvents();
        }
        const qint64 elapsed = clock.elapsed();
        // the last records are painted at the end of the frame
        QTRY_COMPARE(view.GetScale(), 10.0 / 199.0);
        const qint64 frames = elapsed / kDisplayFrameMs;
        QVERIFY2(counter.m_Paints <= 2 + frames,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.m_Paints).arg(elapsed)));
    }

    void fieldShowsFirstAtOnceAndTheLatestAtTheFrameEnd() {
        QLineEdit field;
        CFieldPacer pacer;
        pacer.SetText(&field, QStringLiteral("1")); // idle: at once
        QCOMPARE(field.text(), QStringLiteral("1"));
        pacer.SetText(&field, QStringLiteral("2")); // within the frame: waits
        pacer.SetText(&field, QStringLiteral("3"));
        QCOMPARE(field.text(), QStringLiteral("1"));
        QTRY_COMPARE(field.text(), QStringLiteral("3"));
    }

    void immediateTextDropsTheWaitingOne() {
        QLineEdit field;
        QLineEdit other;
        CFieldPacer pacer;
        pacer.SetText(&field, QStringLiteral("report 1"));
        pacer.SetText(&field, QStringLiteral("report 2"));
        pacer.SetText(&other, QStringLiteral("other"));
        pacer.SetTextNow(&field, QStringLiteral("user"));
        QCOMPARE(field.text(), QStringLiteral("user"));
        pacer.Flush();
        QCOMPARE(field.text(), QStringLiteral("user"));
        QCOMPARE(other.text(), QStringLiteral("other"));
    }

    void aFieldGoneBeforeTheFrameEndIsSkipped() {
        CFieldPacer pacer;
        QLineEdit first;
        pacer.SetText(&first, QStringLiteral("a"));
        {
            QLineEdit gone;
            pacer.SetText(&gone, QStringLiteral("b"));
        }
        pacer.Flush(); // must not touch the destroyed field
        QCOMPARE(first.text(), QStringLiteral("a"));
    }
};

QTEST_MAIN(DisplayPacingTest)
#include "display_pacing_test.moc"
