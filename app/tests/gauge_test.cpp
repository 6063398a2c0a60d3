// The gauge's range arithmetic and what it draws.

#include <QTest>

#include "app/gauge.hpp"
#include "app_tests.hpp"

namespace {

// The closest two of these, the two text colours, differ by 255 when the channel differences are
// added up. Near() accepts less than 60, so no pixel can match two of them. Keep new colours at
// least 120 apart.
const QColor kBar(200, 0, 0), kBack(0, 0, 200), kTextOnBar(0, 255, 0), kTextOnBack(255, 255, 0);

// A gauge in plain, distinct colours, so that every pixel says what drew it.
struct ColouredGauge {
    TxGauge gauge;
    explicit ColouredGauge(int width = 232, int height = 18)
    {
        gauge.resize(width, height);
        gauge.SetBarForeColor(kBar);
        gauge.SetBarBackColor(kBack);
        // The text's "back" colour is the one used over the bar, and its "fore" colour the one
        // used over the empty area.
        gauge.SetTextBackColor(kTextOnBar);
        gauge.SetTextForeColor(kTextOnBack);
    }
};

bool Near(QColor a, QColor b)
{
    // The slack lets slightly blended pixels of a letter count as its colour, while those about
    // halfway between two colours match neither.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

// How many pixels of each colour lie in columns [from, to).
int Count(const QImage& image, int from, int to, const QColor& colour)
{
    // The full height is scanned, and `to` itself is left out, so neighbouring ranges can share an
    // edge without counting a column twice. Both ends must lie within the image's width.
    int n = 0;
    for (int x = from; x < to; ++x)
        for (int y = 0; y < image.height(); ++y) n += Near(image.pixelColor(x, y), colour);
    return n;
}

} // namespace

class GaugeTest : public QObject {
    Q_OBJECT
private slots:
    void defaults()
    {
        TxGauge gauge;
        QCOMPARE(gauge.size(), QSize(150, 20));
        QCOMPARE(gauge.MinValue(), 0);
        QCOMPARE(gauge.MaxValue(), 100);
        QCOMPARE(gauge.Progress(), 0);
        QCOMPARE(gauge.Border(), gbSunken);
        QVERIFY(gauge.ShowText());
        QCOMPARE(gauge.PercentText(), QStringLiteral("0%"));
        QCOMPARE(gauge.PixelWidth(), 0);
    }

    // Each row: a range, a position asked for, and what the gauge keeps and shows.
    void arithmetic_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels"); // at width 232
        // 232 * 42 / 100 is 97.44, which shows as 97 pixels; in the next row 232 / 3 is 77.33,
        // hence 77, and 33.3 percent reads "33%".
        QTest::newRow("42 of 100") << 0 << 100 << 42 << 42 << "42%" << 97;
        QTest::newRow("1 of 3") << 0 << 3 << 1 << 1 << "33%" << 77;
        // With both ends at 5 there is no span to divide by, so full is the expected answer. The 3
        // asked for is moved up to 5.
        QTest::newRow("empty range is full") << 5 << 5 << 3 << 5 << "100%" << 232;
        QTest::newRow("above the range") << 0 << 100 << 150 << 100 << "100%" << 232;
        QTest::newRow("below the range") << 0 << 100 << -5 << 0 << "0%" << 0;
        // The span is 4294967295, too large for an int, so the arithmetic has to be done in a
        // wider type. Zero lies 2147483648 above the minimum, just over half, which gives 50% and
        // 116 pixels.
        QTest::newRow("whole integer span") << INT_MIN << INT_MAX << 0 << 0 << "50%" << 116;
    }
    void arithmetic()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, asked);
        TxGauge gauge;
        gauge.resize(232, 18);
        // The range comes before the position, so that the position is limited by the row's own
        // range and not by the default 0 to 100. Each end is in turn limited by the other, so a
        // row's maximum must not be below the default minimum of 0.
        gauge.SetMaxValue(max);
        gauge.SetMinValue(min);
        gauge.SetProgress(asked);
        QTEST(gauge.Progress(), "kept");
        QTEST(gauge.PercentText(), "text");
        QTEST(gauge.PixelWidth(), "pixels");
    }

    void rangeSettersKeepTheInvariant()
    {
        TxGauge gauge;
        gauge.SetProgress(80);
        // Lowering the maximum pulls the position down with it, from 80 to 50.
        gauge.SetMaxValue(50);
        QCOMPARE(gauge.Progress(), 50);
        // A minimum above the maximum stops at the maximum, 120 becoming 50; it does not push the
        // maximum up.
        gauge.SetMinValue(120);
        QCOMPARE(gauge.MinValue(), 50);
        QCOMPARE(gauge.Progress(), 50);

        TxGauge other;
        // The mirror case: raising the minimum lifts the position from 0 to 50, and a maximum of
        // 10 then stops at 50.
        other.SetMinValue(50);
        other.SetMaxValue(10);
        QCOMPARE(other.MaxValue(), 50);
        QCOMPARE(other.Progress(), 50);
    }

    // The text splits at the bar's edge: the part over the bar in one colour,
    // the part over the empty area in the other.
    void textTakesTwoColoursSplitAtTheEdge()
    {
        ColouredGauge g;
        // Without a border the bar starts at column 0, so the pixels at the image's very edge can
        // be checked too.
        g.gauge.SetBorderStyle(gbNone);
        g.gauge.SetProgress(50);
        const QImage image = g.gauge.Render();
        const int edge = g.gauge.PixelWidth();
        // Half of 232: the bar fills columns 0 to 115, and the empty area starts at 116.
        QCOMPARE(edge, 116);
        QVERIFY(Near(image.pixelColor(edge - 1, 0), kBar));
        QVERIFY(Near(image.pixelColor(edge, 0), kBack));
        QVERIFY(Near(image.pixelColor(0, 0), kBar));     // no border: the bar reaches the edge
        QVERIFY(Near(image.pixelColor(231, 17), kBack));
        // The text "50%" lies across the edge, so each 20-column strip beside it must hold some
        // text, and only in its own colour.
        QVERIFY(Count(image, edge - 20, edge, kTextOnBar) > 0);
        QCOMPARE(Count(image, edge - 20, edge, kTextOnBack), 0);
        QVERIFY(Count(image, edge, edge + 20, kTextOnBack) > 0);
        QCOMPARE(Count(image, edge, edge + 20, kTextOnBar), 0);
    }

    void noTextWhenHidden()
    {
        ColouredGauge g;
        g.gauge.SetBorderStyle(gbNone);
        g.gauge.SetProgress(50);
        g.gauge.SetShowText(false);
        const QImage image = g.gauge.Render();
        QCOMPARE(Count(image, 0, 232, kTextOnBar) + Count(image, 0, 232, kTextOnBack), 0);
        // 116 columns by 18 rows are 2088 pixels. Matching the full number on each side shows that
        // nothing else was drawn there.
        QCOMPARE(Count(image, 0, 116, kBar), 116 * 18);
        QCOMPARE(Count(image, 116, 232, kBack), 116 * 18);
    }

    void emptyGaugeShowsItsTextInTheForeColour()
    {
        ColouredGauge g;
        // The position is still 0, so the bar has no width and the whole text lies over the empty
        // area.
        const QImage image = g.gauge.Render();
        QVERIFY(Count(image, 0, 232, kTextOnBack) > 0);
        QCOMPARE(Count(image, 0, 232, kTextOnBar), 0);
    }

    // Each border: the colour roles found on the outer ring's left/top and
    // right/bottom edges, and on the inner ring's left/top.
    void borders_data()
    {
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("leftTop");     // QPalette::ColorRole, -1 for the bar itself
        QTest::addColumn<int>("rightBottom");
        QTest::addColumn<int>("innerLeftTop");
        QTest::newRow("none") << int(gbNone) << -1 << -1 << -1;
        QTest::newRow("single") << int(gbSingle) << int(QPalette::WindowText) << int(QPalette::WindowText) << -1;
        QTest::newRow("sunken") << int(gbSunken) << int(QPalette::Dark) << int(QPalette::Light) << -1;
        QTest::newRow("deep sunken") << int(gbDeepSunken) << int(QPalette::Dark) << int(QPalette::Light)
                                     << int(QPalette::Shadow);
        QTest::newRow("raised") << int(gbRaised) << int(QPalette::Light) << int(QPalette::Dark) << -1;
    }
    void borders()
    {
        QFETCH(int, border);
        QFETCH(int, leftTop);
        QFETCH(int, rightBottom);
        QFETCH(int, innerLeftTop);
        TxGauge gauge;
        // At this size the outer ring is columns 0 and 99 and rows 0 and 19, and the inner ring
        // columns 1 and 98 and rows 1 and 18. The samples are taken midway along the sides, away
        // from the corners where two edge colours meet.
        gauge.resize(100, 20);
        gauge.SetShowText(false);
        gauge.SetBarBackColor(kBack);
        gauge.SetBorderStyle(static_cast<TGaugeBorders>(border));
        const QImage image = gauge.Render();
        const QPalette& p = gauge.palette();
        // The position stays 0, so there is no bar and a role of -1 stands for the empty area's
        // kBack. Palette colours can be close to each other, so these are compared exactly and not
        // with Near().
        auto colour = [&](int role) { return (role < 0 ? kBack : p.color(static_cast<QPalette::ColorRole>(role))).rgb(); };
        QCOMPARE(image.pixel(0, 10), colour(leftTop));
        QCOMPARE(image.pixel(50, 0), colour(leftTop));
        QCOMPARE(image.pixel(99, 10), colour(rightBottom));
        QCOMPARE(image.pixel(50, 19), colour(rightBottom));
        QCOMPARE(image.pixel(1, 10), colour(innerLeftTop));
        QCOMPARE(image.pixel(50, 1), colour(innerLeftTop));
        // Only the deep sunken border has a second ring; with the others the empty area already
        // begins at the second pixel.
        const QRgb innerRightBottom = (border == gbDeepSunken ? p.color(QPalette::Button) : kBack).rgb();
        QCOMPARE(image.pixel(98, 10), innerRightBottom);
        QCOMPARE(image.pixel(50, 18), innerRightBottom);
        QCOMPARE(image.pixel(50, 10), kBack.rgb());
    }
};

std::unique_ptr<QObject> MakeGaugeTest() { return std::make_unique<GaugeTest>(); }

#include "gauge_test.moc"
