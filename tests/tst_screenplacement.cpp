// Where a window's frame goes so that it is on the screen, and where a notice
// goes so that it leaves the plea uncovered.
#include "ui/ScreenPlacement.h"

#include <QTest>

// Checks two rectangle calculations against tables of worked positions. Qt Test runs each _data
// slot first, then the slot it is named after once per row, which fetches the columns by name and
// compares the result. The screen is passed in as a rectangle, so no display is needed.
class ScreenPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void within_data();
    void within();
    void beside_data();
    void beside();
};

void ScreenPlacementTest::within_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");

    const QRect screen(0, 0, 1280, 800);
    QTest::addRow("fits: stays") << QRect(335, 127, 698, 513) << screen
                                 << QRect(335, 127, 698, 513);
    // The far edges decide: 800 - 698 = 102 and 600 - 513 = 87.
    QTest::addRow("past the right and bottom edges")
        << QRect(335, 127, 698, 513) << QRect(0, 0, 800, 600) << QRect(102, 87, 698, 513);
    QTest::addRow("past the left and top edges")
        << QRect(-40, -10, 698, 513) << screen << QRect(0, 0, 698, 513);
    QTest::addRow("area below a panel")
        << QRect(335, 10, 698, 513) << QRect(0, 32, 1280, 768) << QRect(335, 32, 698, 513);
    // 640 - 698 and 480 - 513 are negative, so the top left corner takes precedence over the far
    // edges.
    QTest::addRow("larger than the area: corner in it")
        << QRect(335, 127, 698, 513) << QRect(0, 0, 640, 480) << QRect(0, 0, 698, 513);
    // The area's own offset counts: 1500 + 698 = 2198 is within 2304, so only y moves, to 768 -
    // 513 = 255.
    QTest::addRow("second screen")
        << QRect(1500, 700, 698, 513) << QRect(1280, 0, 1024, 768) << QRect(1500, 255, 698, 513);
}

void ScreenPlacementTest::within()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);

    QCOMPARE(ScreenPlacement::Within(frame, area), placed);
}

void ScreenPlacementTest::beside_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("keepClear");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");

    const QRect screen(0, 0, 1280, 800);
    // Covers y 268 to 497, so a notice 120 high just clears it at 498 or at 268 - 120 = 148.
    const QRect plea(458, 268, 452, 230);
    QTest::addRow("clear already: stays")
        << QRect(40, 40, 500, 120) << plea << screen << QRect(40, 40, 500, 120);
    // Down is the shorter move: 98 against 252 up.
    QTest::addRow("over its lower half: below")
        << QRect(434, 400, 500, 120) << plea << screen << QRect(434, 498, 500, 120);
    QTest::addRow("over its upper half: above")
        << QRect(434, 300, 500, 120) << plea << screen << QRect(434, 148, 500, 120);
    QTest::addRow("no room below: above")
        << QRect(434, 400, 500, 120) << plea << QRect(0, 0, 1280, 560) << QRect(434, 148, 500, 120);
    // Above would start at 148, before 200; below would end at 618, past 530. Left, at 458 - 300 =
    // 158, is a move of 276; right, at 910, one of 476.
    QTest::addRow("no room below or above: the nearer side")
        << QRect(434, 320, 300, 120) << plea << QRect(0, 200, 1280, 330)
        << QRect(158, 320, 300, 120);
    // The rectangle to keep clear fills the area, so only the screen edge counts: x becomes 640 -
    // 500 = 140.
    QTest::addRow("no room anywhere: where asked, on the screen")
        << QRect(434, 320, 500, 120) << QRect(0, 0, 640, 480) << QRect(0, 0, 640, 480)
        << QRect(140, 320, 500, 120);
}

void ScreenPlacementTest::beside()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, keepClear);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);

    QCOMPARE(ScreenPlacement::Beside(frame, keepClear, area), placed);
}

QTEST_APPLESS_MAIN(ScreenPlacementTest)
#include "tst_screenplacement.moc"
