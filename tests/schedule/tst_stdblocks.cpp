/*
 * Checks that choosing a standard block type in a ScheduleEntry fills its quick and step block
 * tables with fixed rows, whatever the target element. Each data row sets an element, runs the
 * target selection and then the type selection, and compares the rows that shownRows renders with
 * the expected texts. A second test checks that type indices outside the data's 0 to 2 leave the
 * step rows as they were.
 */
#include "scheduleentry.h"
#include "scheduletestsetup.h"

#include <QTest>

namespace {

// "start|points|delta" of every active block, then the end row's start.
QStringList shownRows(const BlockSet &set)
{
    QStringList texts;
    for (int i = 0; i < set.count; ++i) {
        const BlockRow &row = set.rows.at(i);
        texts << row.startText + '|' + row.pointsText + '|' + row.deltaText;
    }
    // This reads the row at index count, one past the last active block, so rows must hold at
    // least count + 1 entries.
    texts << set.rows.at(set.count).startText;
    return texts;
}

} // namespace

class TstStdBlocks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layouts_data();
    void layouts();
    void otherIndexKeepsRows();
};

void TstStdBlocks::initTestCase()
{
    // A failure here stops the whole run, because every test needs the table.
    QVERIFY2(setUpScheduleTables(), "the X-ray table resource must load");
}

void TstStdBlocks::layouts_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("quick");
    QTest::addColumn<QStringList>("step");

    // The quick delta is the span divided by the points: R-300 to R1100 spans 1400 over 4665
    // points.
    const QStringList wideQuick{"R-300|4665|" + fmtG(1400.0 / 4665), "R1100"};
    const QStringList xafsStep{"R-300|40|6.5", "R-40|300|0.3", "R50|180|2.5", "R500|100|6", "R1100"};
    const QStringList xanesStep{"R-300|40|6.5", "R-40|300|0.3", "R50|45|10", "R500"};
    const QStringList exafsStep{"R-300|40|6.5", "R-40|90|1", "R50|180|2.5", "R500|100|6", "R1100"};
    // R-300 to R500 spans 800, spread over 2666 points.
    const QStringList xanesQuick{"R-300|2666|" + fmtG(800.0 / 2666), "R500"};

    // The texts must not depend on the edge energy.
    for (const char *element : {"Cu", "Fe", "Pb", "Zn"}) {
        QTest::addRow("%s XAFS", element) << element << 0 << wideQuick << xafsStep;
        QTest::addRow("%s XANES", element) << element << 1 << xanesQuick << xanesStep;
        QTest::addRow("%s EXAFS", element) << element << 2 << wideQuick << exafsStep;
    }
}

void TstStdBlocks::layouts()
{
    QFETCH(QString, element);
    QFETCH(int, type);
    QFETCH(QStringList, quick);
    QFETCH(QStringList, step);

    ScheduleEntry se;
    se.targetElm = element;
    se.newTargetSelected();
    se.setStdBlockType(type);
    // Both calls are made, so the stored type and the slot's reaction are both exercised.
    se.newStdBlockTypeSelected(type);
    QCOMPARE(shownRows(se.quickBlocks), quick);
    QCOMPARE(shownRows(se.stepBlocks), step);
    QCOMPARE(se.blocks, 1);   // the selection leaves Blocks alone
}

void TstStdBlocks::otherIndexKeepsRows()
{
    ScheduleEntry se;
    const QStringList before = shownRows(se.stepBlocks);
    // Both 3 and -1 lie outside the types 0 to 2 used above.
    se.newStdBlockTypeSelected(3);
    se.newStdBlockTypeSelected(-1);
    QCOMPARE(shownRows(se.stepBlocks), before);
}

QTEST_MAIN(TstStdBlocks)
#include "tst_stdblocks.moc"
