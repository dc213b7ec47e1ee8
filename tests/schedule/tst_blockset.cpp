/*
 * Tests the rules a BlockSet applies when start, points or delta texts are edited, and how
 * OneBlocks shows such a set in row widgets. Each value test builds a set with makeSet around an
 * edge at 8979 eV. It edits the set through type(), which calls editStart, editPoints or
 * editDelta, and then reads back each row's position, relative flag, points and texts. The widget
 * tests hand a BlockSet to OneBlocks::showSet and check which rows are visible and enabled. They
 * also check that texts given before the form exists reach the widgets. initTestCase loads the
 * schedule tables and sets d on units() first, because expected values such as the wavelength row
 * read units().
 */
#include "blockset.h"
#include "oneblock.h"
#include "oneblocks.h"
#include "scheduletestsetup.h"

#include <QTest>

#include <memory>

namespace {

// Relative starts in these tests are offsets from this value: R-100 lands at 8979 - 100 = 8879 eV.
const double cuEdge = 8979;

// A set of the given block count with every row on the edge at 8979 eV.
BlockSet makeSet(int count, int unit = 0)
{
    BlockSet set;
    // build is called before the count is set, so rows past the count exist, as
    // rowsBeyondCountIgnored needs when it edits row 7 of a four-block set.
    set.build(10, cuEdge);
    set.d = 3.1355316;
    set.setBlockCount(count);
    set.setUnit(unit);
    return set;
}

// What the operator does: type a text and leave the field.
enum Field { Start, Points, Delta };
// Picks the edit method by field, so the tests run the rules that follow an edit instead of
// setting row values directly.
void type(BlockSet &set, int row, Field field, const QString &text)
{
    switch (field) {
    case Start:
        set.editStart(row, text);
        break;
    case Points:
        set.editPoints(row, text);
        break;
    case Delta:
        set.editDelta(row, text);
        break;
    }
}

// Joins each row's start, points and delta texts with '|', so a whole set compares in one QCOMPARE
// and a failure shows which row changed.
QStringList rowTexts(const BlockSet &set)
{
    QStringList texts;
    for (const BlockRow &row : set.rows)
        texts << row.startText + QLatin1Char('|') + row.pointsText + QLatin1Char('|') + row.deltaText;
    return texts;
}

// Reads the same three texts from each row's form widgets; in valuesSurviveFormBuild this call is
// what asks for the widgets when the view is never shown.
QStringList rowTexts(const OneBlocks &view)
{
    QStringList texts;
    for (OneBlock *row : view.rows)
        texts << row->form().StartPos->text() + QLatin1Char('|') + row->form().Points->text()
                     + QLatin1Char('|') + row->form().Delta->text();
    return texts;
}

} // namespace

// The rules of the block rows on values, and what the row widgets add.
class TstBlockSet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startText_data();
    void startText();
    void relativeShownAbsolute();
    void pointsAndDelta_data();
    void pointsAndDelta();
    void unitKeepsPoints_data();
    void unitKeepsPoints();
    void movedBoundary();
    void rowsBeyondCountIgnored_data();
    void rowsBeyondCountIgnored();
    void blockCountShowsRows();
    void valuesSurviveFormBuild_data();
    void valuesSurviveFormBuild();
};

void TstBlockSet::initTestCase()
{
    QVERIFY2(setUpScheduleTables(), "the X-ray table resource must load");
    units().setD(3.1355316);
}

// Columns are the unit index, the text typed as start, the expected position in eV and relative
// flag, and the text showNode writes back; a lower-case r, a trailing .0 and a plus sign all
// vanish from the shown text.
void TstBlockSet::startText_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QString>("shown");

    QTest::addRow("R-100 eV") << 0 << "R-100" << 8879.0 << true << "R-100";
    QTest::addRow("lower-case r") << 0 << "r-100" << 8879.0 << true << "R-100";
    QTest::addRow("R-100.0") << 0 << "R-100.0" << 8879.0 << true << "R-100";
    QTest::addRow("R+ same as R") << 0 << "R+100" << 9079.0 << true << "R100";
    QTest::addRow("lone R is the edge") << 0 << "R" << cuEdge << true << "R0";
    // Empty or non-numeric text gives an absolute 0, shown as 0; a lone R, or R followed by
    // garbage, is offset 0 shown as R0.
    QTest::addRow("empty eV is 0") << 0 << "" << 0.0 << false << "0";
    QTest::addRow("empty keV is 0") << 1 << "" << 0.0 << false << "0";
    // In keV the offset is scaled to eV: R0.1 is 8979 + 100 = 9079 eV, and the text stays in keV.
    QTest::addRow("R0.1 keV") << 1 << "R0.1" << 9079.0 << true << "R0.1";
    QTest::addRow("absolute keV") << 1 << "9.1" << 9100.0 << false << "9.1";
    QTest::addRow("not a number") << 0 << "abc" << 0.0 << false << "0";
    QTest::addRow("R with garbage") << 0 << "Rxyz" << cuEdge << true << "R0";
    // Unit 2 is a wavelength: 1.4 gives hcKeV / 1.4 keV, times 1000 for eV, as an absolute
    // position.
    QTest::addRow("wavelength") << 2 << "1.4" << units().hcKeV / 1.4 * 1000 << false << "1.4";
}

void TstBlockSet::startText()
{
    QFETCH(int, unit);
    QFETCH(QString, text);
    QFETCH(double, position);
    QFETCH(bool, relative);
    QFETCH(QString, shown);

    BlockSet set = makeSet(1, unit);
    type(set, 0, Start, text);
    const BlockRow &row = set.rows.at(0);
    // Conversions go through floating point, so the position is compared within 1e-6 rather than
    // exactly.
    QVERIFY2(qAbs(row.position - position) < 1e-6,
             qPrintable(QStringLiteral("position %1, expected %2").arg(row.position).arg(position)));
    QCOMPARE(row.relative, relative);
    // showNode rebuilds startText from the stored position and flag, which is how R-100.0 and
    // r-100 both come back as R-100.
    set.showNode(0);
    QCOMPARE(set.rows.at(0).startText, shown);
}

void TstBlockSet::relativeShownAbsolute()
{
    BlockSet set = makeSet(1);
    set.setStartText(0, QStringLiteral("R-100"));
    // With the flag cleared by hand, showNode writes the stored absolute position, 8979 - 100 =
    // 8879, instead of an offset.
    set.rows[0].relative = false;
    set.showNode(0);
    QCOMPARE(set.rows.at(0).startText, QStringLiteral("8879"));
}

void TstBlockSet::pointsAndDelta_data()
{
    QTest::addColumn<bool>("typePoints");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("delta");

    // A block of 1400 eV.
    QTest::addRow("points 4666 settles at 4665") << true << "4666" << 4665 << fmtG(1400.0 / 4665);
    // 1400 / 0.5 = 2800 points, and the typed delta text is kept.
    QTest::addRow("delta 0.5") << false << "0.5" << 2800 << "0.5";
    QTest::addRow("points 100") << true << "100" << 100 << "14";
    // 1400 / 0.3 is about 4666.7; the count ends at the same 4665 as typing 4666, and the delta
    // text becomes 1400 / 4665.
    QTest::addRow("delta 0.3 settles at 4665") << false << "0.3" << 4665 << fmtG(1400.0 / 4665);
    // Points 0 leave the count at 0 and the delta text empty; a non-numeric delta leaves 0 points
    // and its text as typed.
    QTest::addRow("points 0 changes nothing") << true << "0" << 0 << "";
    QTest::addRow("delta not a number") << false << "x" << 0 << "x";
}

void TstBlockSet::pointsAndDelta()
{
    QFETCH(bool, typePoints);
    QFETCH(QString, text);
    QFETCH(int, points);
    QFETCH(QString, delta);

    BlockSet set = makeSet(1);
    // Rows 0 and 1 bound block 0, from 8679 to 10079 eV: the 1400 eV width the data rows assume.
    set.setStartText(0, QStringLiteral("R-300"));
    set.setStartText(1, QStringLiteral("R1100"));
    type(set, 0, typePoints ? Points : Delta, text);
    QCOMPARE(set.rows.at(0).points(), points);
    QCOMPARE(set.rows.at(0).deltaText, delta);
}

void TstBlockSet::unitKeepsPoints_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("points");

    for (int unit = 0; unit < 4; ++unit) {
        for (int points : {100, 37, 4665})
            QTest::addRow("%s, %d points", unitNames[unit].name, points) << unit << points;
    }
}

void TstBlockSet::unitKeepsPoints()
{
    QFETCH(int, unit);
    QFETCH(int, points);

    BlockSet set = makeSet(1);
    set.setStartText(0, QStringLiteral("R-300"));
    set.setStartText(1, QStringLiteral("R1100"));
    type(set, 0, Points, QString::number(points));
    QCOMPARE(set.rows.at(0).points(), points);

    // A unit change keeps the point count and rewrites the delta text as the block width in the
    // new unit divided by that count.
    set.setUnit(unit);
    const BlockRow &row = set.rows.at(0);
    QCOMPARE(row.points(), points);
    QCOMPARE(row.deltaText, fmtG(set.width(0) / points));
    if (unit >= 2)
        QVERIFY2(set.width(0) < 0 && row.delta() < 0, "wavelengths and angles fall as energies rise");
    else
        QVERIFY2(set.width(0) > 0 && row.delta() > 0, "widths in energy are positive");
    // In keV the 1.4 keV width over 100 points gives 0.014.
    if (unit == 1 && points == 100)
        QCOMPARE(row.deltaText, QStringLiteral("0.014"));

    // Back to eV: the positions never moved.
    set.setUnit(0);
    QCOMPARE(set.rows.at(0).startText, QStringLiteral("R-300"));
    QCOMPARE(set.rows.at(0).points(), points);
}

void TstBlockSet::movedBoundary()
{
    BlockSet set = makeSet(3);
    const QStringList starts{"R-300", "R-40", "R50", "R500"};
    // No points are given, so each count comes from width / delta: 260 / 6.5 = 40, 90 / 0.3 = 300
    // and 450 / 10 = 45.
    set.setBlocks(3, starts, {}, {6.5, 0.3, 10.0});
    QCOMPARE(set.rows.at(0).points(), 40);
    QCOMPARE(set.rows.at(1).points(), 300);
    QCOMPARE(set.rows.at(2).points(), 45);

    // The middle boundary: both neighbours keep their points, their deltas follow.
    type(set, 1, Start, QStringLiteral("R-50"));
    QCOMPARE(set.rows.at(0).points(), 40);
    // Block 0 now spans R-300 to R-50, so 250 / 40 = 6.25; block 1 spans R-50 to R50, 100 eV over
    // 300 points.
    QCOMPARE(set.rows.at(0).deltaText, QStringLiteral("6.25"));
    QCOMPARE(set.rows.at(1).points(), 300);
    QCOMPARE(set.rows.at(1).deltaText, fmtG(100.0 / 300));
    QCOMPARE(set.rows.at(2).deltaText, QStringLiteral("10"));

    // The end row: only the last block changes.
    type(set, 3, Start, QStringLiteral("R545"));
    QCOMPARE(set.rows.at(0).deltaText, QStringLiteral("6.25"));
    QCOMPARE(set.rows.at(1).deltaText, fmtG(100.0 / 300));
    QCOMPARE(set.rows.at(2).points(), 45);
    // Block 2 grows from 450 to 495 eV with its 45 points kept: 495 / 45 = 11.
    QCOMPARE(set.rows.at(2).deltaText, QStringLiteral("11"));
}

void TstBlockSet::rowsBeyondCountIgnored_data()
{
    QTest::addColumn<int>("rowIndex");
    QTest::addColumn<bool>("startPos");

    QTest::addRow("points of the end row") << 4 << false;
    QTest::addRow("points of a hidden row") << 6 << false;
    QTest::addRow("start of a hidden row") << 7 << true;
}

void TstBlockSet::rowsBeyondCountIgnored()
{
    QFETCH(int, rowIndex);
    QFETCH(bool, startPos);

    BlockSet set = makeSet(4);
    // Eight start texts for a count of 4: rows 0 to 4 bound the blocks, row 4 is the end row and
    // rows 5 to 7 lie past it.
    set.setBlocks(4, {"R-300", "R-40", "R50", "R500", "R1100", "R1200", "R1300", "R1400"}, {},
                  {6.5, 0.3, 2.5, 6.0});
    QStringList before = rowTexts(set);
    type(set, rowIndex, startPos ? Start : Points, startPos ? "R2000" : "7");
    // The edited row's own texts are taken from after the edit, so the comparison checks only that
    // no other row changed.
    before[rowIndex] = rowTexts(set).at(rowIndex);
    QCOMPARE(rowTexts(set), before);
}

void TstBlockSet::blockCountShowsRows()
{
    BlockSet values = makeSet(10);
    auto set = std::make_unique<OneBlocks>(nullptr, 10);
    set->showSet(values);
    // A view for 10 blocks has 11 rows, one per boundary, and all of them show when the count is
    // 10.
    QCOMPARE(set->rows.size(), 11);
    for (int i = 0; i <= 10; ++i)
        QVERIFY2(!set->rows.at(i)->isHidden(), qPrintable(QStringLiteral("row %1 hidden").arg(i)));
    // The end row, 10, has Points disabled while row 9 keeps it; Rem01 is visible to row 0 and not
    // to row 1.
    QVERIFY(!set->rows.at(10)->form().Points->isEnabled());
    QVERIFY(set->rows.at(9)->form().Points->isEnabled());
    QVERIFY(!set->rows.at(1)->form().Rem01->isVisibleTo(set->rows.at(1)));
    QVERIFY(set->rows.at(0)->form().Rem01->isVisibleTo(set->rows.at(0)));

    // With count 2, row 2 becomes the end row: row 3 is hidden and row 2's Delta is disabled.
    values.setBlockCount(2);
    set->showSet(values);
    QVERIFY(set->rows.at(3)->isHidden());
    QVERIFY(!set->rows.at(2)->isHidden());
    QVERIFY(!set->rows.at(2)->form().Delta->isEnabled());
    QVERIFY(set->rows.at(1)->form().Delta->isEnabled());
}

void TstBlockSet::valuesSurviveFormBuild_data()
{
    QTest::addColumn<bool>("byShowing");
    QTest::addRow("shown") << true;
    QTest::addRow("widgets asked for") << false;
}

// Rows hold their texts, label kind and enabled state until the form is
// built; the widgets must come up with exactly those, and keep working after.
void TstBlockSet::valuesSurviveFormBuild()
{
    QFETCH(bool, byShowing);
    BlockSet values = makeSet(3);
    // Block 0 gets 40 points over 260 eV; block 2 gets no points, so its count is 300 / 2.5 = 120;
    // moving row 1 to R-50 then makes block 0's delta 250 / 40 = 6.25.
    values.setBlocks(3, {QStringLiteral("R-300"), QStringLiteral("R-40"), QStringLiteral("R50"),
                         QStringLiteral("R350")},
                     {40, 300}, {0, 0, 2.5});
    values.setStartText(1, QStringLiteral("R-50"));
    auto set = std::make_unique<OneBlocks>(nullptr, 10);
    set->showSet(values);
    QStringList before;
    // The rows answer startText, pointsText and deltaText from what showSet gave them, before any
    // form exists.
    for (const OneBlock *row : std::as_const(set->rows)) {
        QVERIFY2(!row->hasForm(), "a row of a set never shown must not build its form");
        before << row->startText() + QLatin1Char('|') + row->pointsText() + QLatin1Char('|')
                      + row->deltaText();
    }
    QCOMPARE(before.at(0), QStringLiteral("R-300|40|6.25"));
    QCOMPARE(before.at(1), QStringLiteral("R-50|300|") + fmtG(100.0 / 300));

    // Showing the view builds forms for rows 0 to 3, the rows inside a count of 3, and for no
    // others.
    if (byShowing) {
        set->show();
        QVERIFY(QTest::qWaitForWindowExposed(set.get()));
        for (int i = 0; i < set->rows.size(); ++i)
            QVERIFY2(set->rows.at(i)->hasForm() == (i <= 3), qPrintable(QString::number(i)));
    }
    // Without showing, rowTexts calls form() on every row, so the forms are built here, and the
    // widgets must hold the texts collected above.
    QCOMPARE(rowTexts(*set), before);
    for (int i = 0; i <= 3; ++i) {
        Ui::OneBlock &form = set->rows.at(i)->form();
        QCOMPARE(form.Rem01->isVisibleTo(set->rows.at(i)), i == 0);
        QCOMPARE(form.Points->isEnabled(), i < 3);
        QCOMPARE(form.Delta->isEnabled(), i < 3);
        if (byShowing)
            QTRY_VERIFY2(form.StartPos->isVisible() && form.StartPos->width() > 0,
                         "the row's fields appear with it");
    }

    // After the build the widgets hold the texts: an edit is reported with
    // its row and text, and the rules' result shows.
    connect(set.get(), &OneBlocks::pointsEdited, set.get(), [&values, &set](int row, const QString &text) {
        // The view reports the edit; this handler applies it to the values and shows the result.
        values.editPoints(row, text);
        set->showSet(values);
    });
    QLineEdit *points = set->rows.at(2)->form().Points;
    points->setText(QStringLiteral("120"));
    // Emitting editingFinished does what leaving the field does: row 2 reports 120, and 300 / 120
    // = 2.5 comes back as the delta.
    emit points->editingFinished();
    QCOMPARE(set->rows.at(2)->deltaText(), QStringLiteral("2.5"));
    QCOMPARE(set->rows.at(2)->pointsText(), QStringLiteral("120"));
    // A change made in the values alone reaches the built widgets on the next showSet: 300 / 150 =
    // 2.
    values.setPoints(2, 150);
    set->showSet(values);
    QCOMPARE(set->rows.at(2)->form().Points->text(), QStringLiteral("150"));
    QCOMPARE(set->rows.at(2)->form().Delta->text(), QStringLiteral("2"));
}

QTEST_MAIN(TstBlockSet)
#include "tst_blockset.moc"
