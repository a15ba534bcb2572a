// The plot, read back from its picture: lanes, colours, the order of the records, the scale,
// the inverting cross-hair and the level read out under the cursor.
#include "QtSanitizers.h"
#include "ui/MagnitudesView.h"
#include "ui/PixelLine.h"
#include "ui/PlotGeometry.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QtTest>

namespace {
// Draws the plot into images of a fixed small size and compares pixels and readings with rows
// worked out from the lane geometry. The table tests feed PlotGeometry and DrawPixelLine directly.
// The others build a view with MakeView, add records, and paint it through Grab before they look
// at colours, ring size, maximum or scale. Each of those tests has its own view, so no picture
// carries over between them.
constexpr int kWidth = 64;
// With eight lanes 83 / 8 gives 10 rows, so tone k has its baseline at row 83 - 10k: tone 7 at 13
// and tone 0 at 83, one row below the last row of the image.
constexpr int kHeight = 83; // lanes of 10 rows, 3 rows on top that belong to no lane

// The top byte of a QRgb is alpha. Masking it off makes opaque black equal to 0 and lets pixels of
// grabbed images be compared with plain 0xRRGGBB numbers.
QRgb Pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}
QRgb Rgb(const QColor& c) {
    return c.rgb() & 0xFFFFFF;
}

// Tones that are not listed keep what a new CMagnitudes holds, and a tone listed twice keeps its
// last value.
CMagnitudes Record(std::initializer_list<std::pair<int, double>> values) {
    CMagnitudes r;
    for (auto [k, v] : values)
        r[k] = v;
    return r;
}
} // namespace

class MagnitudesViewTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CMagnitudesView> MakeView() {
        auto view = std::make_unique<CMagnitudesView>();
        view->resize(kWidth, kHeight);
        return view;
    }
    // QWidget::grab paints the widget even if it was never shown, so most tests need no window.
    // The paint also changes the view: RingSize is 0 before the first one and the width after it.
    QImage Grab(CMagnitudesView& view) { return view.grab().toImage(); }

private slots:
    // QtTest pairs this slot with geometry() by the _data suffix and runs that test once for each
    // row added here.
    void geometry_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("y");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("level");
        // lane height 10 at 83 rows: d = 83 - y
        QTest::newRow("on tone 0's lane, 4 rows up") << 83 << 79 << 2.0 << 2.0;
        QTest::newRow("exactly on a baseline") << 83 << 63 << 2.0 << 0.0;
        QTest::newRow("top rows above the highest lane") << 83 << 2 << 2.0 << 0.0;
        QTest::newRow("top of the highest lane") << 83 << 3 << 2.0 << 0.0;
        // d = 79 leaves 9 rows above tone 7's baseline, and 9 rows at 2 rows per unit read as 4.5.
        QTest::newRow("just below the top of tone 7") << 83 << 4 << 2.0 << 4.5;
        // 7 rows over eight lanes give a lane height of 0, so the level has to come out as 0
        // without dividing by that height.
        QTest::newRow("no lanes") << 7 << 3 << 2.0 << 0.0;
        // d = 83 - 86 = -3, and the C++ remainder of -3 by 10 is -3, not 7.
        QTest::newRow("below the bottom edge keeps the remainder's sign") << 83 << 86 << 1.0 << -3.0;
    }
    void geometry() {
        QFETCH(int, height);
        QFETCH(int, y);
        QFETCH(double, scale);
        QFETCH(double, level);
        QCOMPARE(PlotGeometry::LevelAt(height, y, scale), level);
    }

    // The lane under a cursor row, as the level's reading counts the rows, and the tooltip that
    // names it.
    void lanes_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("tone");
        QTest::newRow("bottom row") << 83 << 82 << 0;
        QTest::newRow("just below tone 1's baseline") << 83 << 74 << 0;
        QTest::newRow("on tone 1's baseline") << 83 << 73 << 1;
        // d = 80 and 80 / 10 is 8, which is no tone. This topmost row still counts as tone 7,
        // while the next row up, d = 81, belongs to none.
        QTest::newRow("top of the highest lane") << 83 << 3 << 7;
        QTest::newRow("rows above the highest lane") << 83 << 2 << -1;
        // Row 83 has d = 0, which division alone would put in lane 0, but the last row of the
        // widget is 82.
        QTest::newRow("below the bottom edge") << 83 << 83 << -1;
        QTest::newRow("no lanes") << 7 << 3 << -1;
    }
    void lanes() {
        QFETCH(int, height);
        QFETCH(int, y);
        QFETCH(int, tone);
        QCOMPARE(PlotGeometry::LaneAt(height, y), tone);
    }

    // LaneTip is first asked directly: 35 rows up is lane 3, 45 rows up is lane 4, and row 1 is
    // above all lanes and gives no text. A help event then has to show that same text as a real
    // tooltip.
    void theTooltipNamesTheLaneUnderTheCursor() {
        auto view = MakeView();
        view->show();
        QVERIFY(view->LaneTip(kHeight - 1).startsWith(QStringLiteral("697 Hz")));
        QVERIFY(view->LaneTip(kHeight - 35).startsWith(QStringLiteral("941 Hz")));
        QVERIFY(view->LaneTip(kHeight - 45).startsWith(QStringLiteral("1209 Hz")));
        QVERIFY(view->LaneTip(4).startsWith(QStringLiteral("1633 Hz")));
        QVERIFY(view->LaneTip(1).isEmpty());
        const QPoint at(20, kHeight - 25); // tone 2's lane
        // Sending the event by hand avoids waiting for Qt's hover delay. It carries the local
        // position, which picks the lane, and the global one.
        QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
        QCoreApplication::sendEvent(view.get(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), view->LaneTip(at.y()));
        QVERIFY(QToolTip::text().startsWith(QStringLiteral("852 Hz")));
        // The tooltip belongs to the whole application, so it is hidden here and cannot be taken
        // for one of a later test.
        QToolTip::hideText();
    }

    void pixelLines_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QString>("pixels"); // the pixels drawn, in drawing order
        QTest::newRow("flat: the end is left out") << QPoint(1, 2) << QPoint(4, 2) << "1,2 2,2 3,2";
        // Five steps down and one across: steps 0 to 2 are less than half of 5 and stay in column
        // 0, steps 3 and 4 move to column 1. The end row 6 is left out.
        QTest::newRow("steep down: the column changes halfway")
            << QPoint(0, 1) << QPoint(1, 6) << "0,1 0,2 0,3 1,4 1,5";
        // Four steps up: step 2 is exactly half and already takes the new column, hence 3,3 and
        // not 2,3.
        QTest::newRow("steep up") << QPoint(2, 5) << QPoint(3, 1) << "2,5 2,4 3,3 3,2";
        QTest::newRow("a single point draws nothing") << QPoint(3, 3) << QPoint(3, 3) << "";
        QTest::newRow("off the image is skipped") << QPoint(5, 1) << QPoint(8, 1) << "5,1";
        // The expected pixels are those of a line ending at (1, -1), the steep-up case moved by
        // two columns and two rows. A walk over all hundred million rows would change column only
        // far outside the image.
        QTest::newRow("far off rows cost nothing")
            << QPoint(0, 3) << QPoint(1, -100000000) << "0,3 0,2 1,1 1,0";
    }
    void pixelLines() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QString, pixels);
        QImage image(6, 7, QImage::Format_RGB32);
        image.fill(Qt::black);
        DrawPixelLine(image, from, to, qRgb(255, 0, 0));
        QStringList drawn;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (Pixel(image, x, y) != 0)
                    drawn << QStringLiteral("%1,%2").arg(x).arg(y);
        // The scan below finds pixels row by row, and an image does not keep the order in which
        // they were drawn. The expected list is therefore sorted by row, then column, before the
        // two are compared.
        QStringList expected = pixels.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        auto byRow = [](const QString& a, const QString& b) {
            return std::make_pair(a.section(',', 1).toInt(), a.section(',', 0, 0).toInt()) <
                   std::make_pair(b.section(',', 1).toInt(), b.section(',', 0, 0).toInt());
        };
        std::sort(expected.begin(), expected.end(), byRow);
        QCOMPARE(drawn, expected);
    }

    void baselinesAndValueRows() {
        QCOMPARE(PlotGeometry::LaneHeight(83), 10);
        QCOMPARE(PlotGeometry::BaselineY(83, 0), 83);
        QCOMPARE(PlotGeometry::BaselineY(83, 7), 13);
        // the value rises truncated toward zero: 2.99 pixels is 2
        QCOMPARE(PlotGeometry::ValueY(83, 1, 2.99, 1.0), 71);
        QCOMPARE(PlotGeometry::ValueY(83, 1, -2.99, 1.0), 75);
        // Converting NaN to an integer is undefined in C++, so a NaN has to be caught before that
        // and drawn on the baseline, 83 - 10 = 73.
        QCOMPARE(PlotGeometry::ValueY(83, 1, std::nan(""), 1.0), 73);
    }

    void firstPaintShowsFlatLanesInTheirColours() {
        auto view = MakeView();
        QCOMPARE(view->RingSize(), 0);
        const QImage image = Grab(*view);
        QCOMPARE(view->RingSize(), kWidth);
        QCOMPARE(view->GetMaximum(), 1e-6);
        // Starts at 1 because tone 0's baseline, row 83, lies outside the image. The row above
        // each baseline must be black, so a flat lane is one pixel thick.
        for (int k = 1; k < 8; ++k) {
            const int y = PlotGeometry::BaselineY(kHeight, k);
            QCOMPARE(Pixel(image, 0, y), Rgb(CMagnitudesView::ToneColour(k)));
            QCOMPARE(Pixel(image, kWidth / 2, y), Rgb(CMagnitudesView::ToneColour(k)));
            QCOMPARE(Pixel(image, kWidth / 2, y - 1), 0u);
        }
        // tone 0's baseline is below the client area: nothing white anywhere
        for (int y = 0; y < kHeight; ++y)
            QVERIFY(Pixel(image, 5, y) != Rgb(Qt::white));
        QCOMPARE(Pixel(image, 5, 0), 0u);
    }

    void laneColours() {
        const QRgb expected[8] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF,
                                  0x00FFFF, 0xFF00FF, 0xFFFF00, 0x808080};
        for (int k = 0; k < 8; ++k)
            QCOMPARE(Rgb(CMagnitudesView::ToneColour(k)), expected[k]);
    }

    // 1 + 62 + 1 records fill the 64 columns exactly, which puts 0.5 at x = 0 and 1.0 at x = 63.
    // The maximum 1.0 fills a lane of 10 rows, so the scale is 10 and 0.5 rises 5 rows.
    void newestRecordAtTheRightAndTheLargestRisesOneLane() {
        auto view = MakeView();
        view->AddMagnitudes(Record({{3, 0.5}}));
        for (int i = 0; i < kWidth - 2; ++i)
            view->AddMagnitudes(CMagnitudes{});
        view->AddMagnitudes(Record({{3, 1.0}}));
        const QImage image = Grab(*view);
        QCOMPARE(view->GetMaximum(), 1.0);
        QCOMPARE(view->GetScale(), 10.0);
        const QRgb blue = Rgb(CMagnitudesView::ToneColour(3));
        const int base = PlotGeometry::BaselineY(kHeight, 3);
        // the oldest (0.5) at x = 0, five rows up
        QCOMPARE(Pixel(image, 0, base - 5), blue);
        QVERIFY(Pixel(image, 0, base) != blue);
        // the newest (1.0) rises toward the right edge; its line ends just before its point
        QCOMPARE(Pixel(image, kWidth - 1, base - 9), blue);
        QVERIFY(Pixel(image, kWidth - 2, base - 9) != blue);
        QCOMPARE(Pixel(image, kWidth - 2, base), blue);
    }

    // 65 records go into 64 places, so the 2.0 is dropped and the maximum has to fall to 1.0
    // again. Nothing is painted here: adding records is enough to size the ring.
    void ringOverwritesTheOldest() {
        auto view = MakeView();
        view->AddMagnitudes(Record({{5, 2.0}}));
        for (int i = 0; i < kWidth; ++i)
            view->AddMagnitudes(Record({{5, 1.0}}));
        QCOMPARE(view->GetMaximum(), 1.0);
        QCOMPARE(view->RingSize(), kWidth);
    }

    // At the floor the scale is 10 rows per 1e-6, so 1e-6 rises 10 rows and 5e-7 rises 5. The end
    // point is left out, which makes 9 and 4 the highest rows drawn.
    void tinyValuesAreScaledToTheFloor() {
        auto view = MakeView();
        view->AddMagnitudes(Record({{6, 1e-6}, {2, 5e-7}}));
        const QImage image = Grab(*view);
        QCOMPARE(view->GetMaximum(), 1e-6);
        // the newest point is the last of the line and not drawn; the line up to it is
        const int x = kWidth - 1;
        QCOMPARE(Pixel(image, x, PlotGeometry::BaselineY(kHeight, 6) - 9),
                 Rgb(CMagnitudesView::ToneColour(6)));
        QCOMPARE(Pixel(image, x, PlotGeometry::BaselineY(kHeight, 2) - 4),
                 Rgb(CMagnitudesView::ToneColour(2)));
    }

    void crossHairInvertsAndASecondMoveRestores() {
        auto view = MakeView();
        view->show();
        const QImage before = Grab(*view);
        double received = -1.0;
        int calls = 0;
        view->SetPointReceiver([&](const double* level) {
            received = *level;
            ++calls;
        });
        const QPoint p(20, 79);
        QTest::mouseMove(view.get(), p);
        // The move may arrive only through the event loop, which QTRY_COMPARE keeps running until
        // the receiver has been called.
        QTRY_COMPARE(calls, 1);
        QCOMPARE(view->CrossHair(), p);
        // 4 rows above tone 0's baseline at the floor scale of 10 rows per 1e-6
        QCOMPARE(received, 4e-7);
        const QImage crossed = Grab(*view);
        QCOMPARE(Pixel(crossed, 5, p.y()), 0xFFFFFFu);                                   // black inverted
        QCOMPARE(Pixel(crossed, p.x(), PlotGeometry::BaselineY(kHeight, 1)), 0x00FFFFu); // red inverted
        // The horizontal and the vertical line both pass through this pixel, and two inversions
        // give back the first colour.
        QCOMPARE(Pixel(crossed, p.x(), p.y()), Pixel(before, p.x(), p.y()));             // inverted twice
        // a repaint keeps it where it was
        view->AddMagnitudes(CMagnitudes{});
        // The empty record leaves the lanes flat and the maximum at its floor, so the picture
        // under the cross-hair is still the one in before. The last comparison of this test
        // depends on that.
        QCOMPARE(Pixel(Grab(*view), 5, p.y()), 0xFFFFFFu);
        // moving on inverts the old one away
        const QPoint q(40, 30);
        QTest::mouseMove(view.get(), q);
        QTRY_COMPARE(calls, 2);
        const QImage moved = Grab(*view);
        QCOMPARE(Pixel(moved, 5, p.y()), 0u);
        QCOMPARE(Pixel(moved, 5, q.y()), 0xFFFFFFu);
        // inverting the new one once more gives the picture without any cross-hair
        QImage restored = moved.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&restored);
        // This mode computes (NOT source) XOR destination. With a black pen NOT source is all
        // ones, so each line inverts what is below it, and drawing the same line twice restores
        // it.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QPen(Qt::black, 0));
        painter.drawLine(0, q.y(), kWidth - 1, q.y());
        painter.drawLine(q.x(), 0, q.x(), kHeight - 1);
        painter.end();
        // QImage's comparison also looks at the format, so before is converted to the same one as
        // restored.
        QCOMPARE(restored, before.convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(MagnitudesViewTest)
#include "magnitudes_view_test.moc"
