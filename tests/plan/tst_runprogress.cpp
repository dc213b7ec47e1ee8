/*
 * Checks RunPlan's figures and RunProgress's live correction without running the executor. Entries
 * come from one default schedule line with fields overridden by index. Each test computes a plan
 * from a fixed start time t0 with a DurationModel and compares the resulting per-stage seconds,
 * prompts, moves, clock times or halt against values derived from that model. The progress tests
 * feed finish times, restarts and the current time into a RunProgress built from a plan, and check
 * its scale and predicted times. initTestCase must load the X-ray table, the config and the option
 * tables before any entry is built.
 */
#include "config.h"
#include "optiontables.h"
#include "runplan.h"
#include "runprogress.h"
#include "scheduleentry.h"
#include "xraydb.h"

#include <QDir>
#include <QTest>

// The plan's figures, the measured durations that replace them, where the
// plan stops, and the live correction of a run.
class tst_RunProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stageFigures_data();
    void stageFigures();
    void measuredMedianReplacesFormula();
    void similarityKeys_data();
    void similarityKeys();
    void planStopsWhereTheExecutorStops_data();
    void planStopsWhereTheExecutorStops();
    void clockTimes();
    void modelFromConfig();
    void progressScalesTheRest();
    void overdueEntryEndsNow();
    void retakeMovesTheEndByTheTimeLost();

private:
    // Each change "i=v" replaces field i. Indices past the end first grow the list with empty
    // fields.
    static ScheduleEntry entry(const QStringList &change = {});
};

namespace {
// A fixed start makes the plan's clock times the same on every run.
const QDateTime t0 = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
}

void tst_RunProgress::initTestCase()
{
    QVERIFY(QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR)));
    QVERIFY(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")));
    config().clear();
    QVERIFY(config().readFile(QStringLiteral("examples/config.cfg")));
    readOptionTables();
}

// An entry from a schedule line; change holds "index=value" pairs.
ScheduleEntry tst_RunProgress::entry(const QStringList &change)
{
    // The default line; clockTimes shows that field 0 is the holder, since "0=3" yields
    // "MoveSHolderTo 3".
    QStringList f = {"1", "S001", "c", "", "a.dat", "Cu", "K", "-", "-", "-",
                     "Quick", "Trans", "Standard", "XAFS", "MyBlock.prm", "300", "1", "eV"};
    for (const QString &c : change) {
        // Only the text before the first '=' is the index. section(…, 1) keeps everything after
        // it, so "15=1,1,2,4" yields the value "1,1,2,4".
        const int i = c.section(QLatin1Char('='), 0, 0).toInt();
        while (f.size() <= i)
            f << QString();
        f[i] = c.section(QLatin1Char('='), 1);
    }
    ScheduleEntry e;
    QStringList errors, warnings;
    // Parse errors and warnings are discarded; the tests judge the entry by the plan it yields.
    e.fromFieldList(f, errors, warnings);
    return e;
}

void tst_RunProgress::stageFigures_data()
{
    QTest::addColumn<QStringList>("second");   // changes of the second entry
    QTest::addColumn<double>("moves");
    QTest::addColumn<double>("dark");
    QTest::addColumn<double>("scan");
    QTest::addColumn<int>("prompts");

    const DurationModel m;
    // Worked move: Cu to Fe costs energyMoveFixed + energyMovePerKeV × (8.6789 − 6.812), that is
    // 1.8669 keV at the per-keV rate.
    const double cuStart = 8.6789, feStart = 6.812;
    // An identical second entry needs no move and no prompt, only the quick scan of its 300 s time
    // plus quickOverhead.
    QTest::addRow("same entry again") << QStringList{} << 0.0 << 0.0 << 300 + m.quickOverhead << 0;
    QTest::addRow("holder only") << QStringList{"0=2"} << m.holderMove << 0.0 << 300 + m.quickOverhead << 0;
    // The move from Cu to Fe costs more than the holder's.
    QTest::addRow("energy per keV")
            << QStringList{"0=2", "5=Fe"}
            << m.energyMoveFixed + m.energyMovePerKeV * (cuStart - feStart) << 0.0 << 300 + m.quickOverhead << 1;
    QTest::addRow("dark") << QStringList{"7=Y"} << 0.0 << m.darkMeas << 300 + m.quickOverhead << 0;
    // Each block costs points × (time + per-point overhead): 40 points at 1 s give 40 × (1 + o),
    // and the four blocks add up.
    QTest::addRow("standard XAFS step")
            << QStringList{"10=Step", "15=1,1,2,4", "16=4"} << 0.0 << 0.0
            << 40 * (1 + m.stepPointOverhead) + 300 * (1 + m.stepPointOverhead)
                       + 180 * (2 + m.stepPointOverhead) + 100 * (4 + m.stepPointOverhead)
            << 0;
    // The quick standard layout has one block: one time, whatever the text says after it.
    QTest::addRow("standard quick") << QStringList{"15=60, 90"} << 0.0 << 0.0 << 60 + m.quickOverhead << 0;
    // A hand layout costs 10 points at 2 s and 20 points at 3 s, each point with the same
    // overhead.
    QTest::addRow("blocks by hand")
            << QStringList{"10=Step", "12=Def. User", "15=2,3", "16=2", "17=eV", "18=R-300", "19=10",
                           "20=5", "21=R-250", "22=20", "23=2"}
            << 0.0 << 0.0 << 10 * (2 + m.stepPointOverhead) + 20 * (3 + m.stepPointOverhead) << 0;
}

void tst_RunProgress::stageFigures()
{
    QFETCH(QStringList, second);
    QFETCH(double, moves);
    QFETCH(double, dark);
    QFETCH(double, scan);
    QFETCH(int, prompts);

    const DurationModel m;
    const RunPlan plan = RunPlan::compute({entry(), entry(second)}, 0, t0, m);
    QCOMPARE(plan.entries.size(), 2);

    // The first entry asks for everything and moves from an unknown energy.
    const PlannedEntry &first = plan.entries.at(0);
    // From an unknown state the first entry moves energy and holder together, so the cost is the
    // larger of the two, not their sum.
    QCOMPARE(first.prompts.size(), 3);
    QCOMPARE(first.durations.prompts, 3 * m.promptResponse);
    QCOMPARE(first.durations.moves, qMax(m.energyMoveFixed, m.holderMove));

    const PlannedEntry &e = plan.entries.at(1);
    QCOMPARE(e.prompts.size(), prompts);
    QCOMPARE(e.durations.prompts, prompts * m.promptResponse);
    // The scan and move figures are sums of doubles, so they are compared within 1e-9 rather than
    // exactly.
    QVERIFY2(qAbs(e.durations.moves - moves) < 1e-9, qPrintable(QString::number(e.durations.moves)));
    QCOMPARE(e.durations.dark, dark);
    QVERIFY2(qAbs(e.durations.scan - scan) < 1e-9, qPrintable(QString::number(e.durations.scan)));
    QCOMPARE(e.durations.overhead, m.entryOverhead);
    QVERIFY(!e.measured);
    // The total is exactly the two entries' seconds added.
    QCOMPARE(plan.totalSeconds, first.seconds() + e.seconds());
}

void tst_RunProgress::measuredMedianReplacesFormula()
{
    const ScheduleEntry cu = entry();
    const ScheduleEntry other = entry({"15=100"});
    QStringList asked;
    // Records every key asked and returns four past durations only for cu's key.
    auto history = [&asked, &cu](const QString &key) -> QList<double> {
        asked << key;
        if (key == similarityKey(cu))
            return {500, 100, 300, 200};
        return {};
    };
    const RunPlan plan = RunPlan::compute({cu, other}, 0, t0, DurationModel(), history);
    // One history lookup per planned entry.
    QCOMPARE(asked.size(), 2);
    QVERIFY(plan.entries.at(0).measured);
    QCOMPARE(plan.entries.at(0).measuredCount, 4);
    // Sorted 100, 200, 300, 500: the median is the mean of the middle two, (200 + 300) / 2 = 250.
    QCOMPARE(plan.entries.at(0).durations.scan, 250.0);
    QVERIFY(!plan.entries.at(1).measured);
    // No history for the other key, so the formula applies: its 100 s time plus quickOverhead.
    QCOMPARE(plan.entries.at(1).durations.scan, 100 + DurationModel().quickOverhead);

    // An empty list gives 0; an odd count gives the middle value.
    QCOMPARE(medianOf({}), 0.0);
    QCOMPARE(medianOf({3, 1, 2}), 2.0);
}

void tst_RunProgress::similarityKeys_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("same");

    // Holder, sample and element are not part of the key, so history is shared across edges.
    QTest::addRow("another element and sample") << QStringList{} << QStringList{"0=7", "1=X", "5=Fe"} << true;
    QTest::addRow("another time") << QStringList{} << QStringList{"15=200"} << false;
    QTest::addRow("another standard type") << QStringList{} << QStringList{"13=XANES"} << false;
    QTest::addRow("step and quick") << QStringList{} << QStringList{"10=Step", "15=300", "16=1"} << false;
    const QStringList hand = {"10=Step", "12=Def. User", "15=2", "16=1", "18=R-100", "19=10", "20=5"};
    QTest::addRow("hand layout on another edge") << hand << (QStringList(hand) << "5=Ni") << true;
    QTest::addRow("hand layout, other points") << hand << (QStringList(hand) << "19=20") << false;
}

void tst_RunProgress::similarityKeys()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, same);
    QCOMPARE(similarityKey(entry(a)) == similarityKey(entry(b)), same);
}

void tst_RunProgress::planStopsWhereTheExecutorStops_data()
{
    QTest::addColumn<int>("halt");
    QTest::addRow("element beyond the table") << int(PlannedEntry::Halt::ElementBeyondTable);
    QTest::addRow("unknown block definition") << int(PlannedEntry::Halt::UnknownBlockDef);
    QTest::addRow("control character") << int(PlannedEntry::Halt::ControlCharacter);
}

void tst_RunProgress::planStopsWhereTheExecutorStops()
{
    QFETCH(int, halt);
    // The bad entry differs from the first by holder, then gets one defect that stops the
    // executor.
    ScheduleEntry bad = entry({"0=2"});
    if (halt == int(PlannedEntry::Halt::ElementBeyondTable))
        bad.targetElm = QStringLiteral("150");
    else if (halt == int(PlannedEntry::Halt::ControlCharacter))
        bad.dataFile = QStringLiteral("Cu\t.dat");
    else
        bad.blockDefType = 7;
    // The third entry lies past the halt, so it is not planned: two entries, the last one halted.
    const RunPlan plan = RunPlan::compute({entry(), bad, entry({"0=3"})}, 0, t0, DurationModel());
    QCOMPARE(plan.entries.size(), 2);
    QCOMPARE(int(plan.entries.last().halt), halt);
    QCOMPARE(plan.haltPosition, 1);
    QCOMPARE(plan.end, plan.entries.last().end);
}

void tst_RunProgress::clockTimes()
{
    QList<ScheduleEntry> list = {entry(), entry({"0=2"}), entry({"0=3"}), entry({"0=4"})};
    list[1].exec = false;
    // Starting at 1 skips position 0 and the unchecked position 1 is not planned, so only
    // positions 2 and 3 remain.
    const RunPlan plan = RunPlan::compute(list, 1, t0, DurationModel());
    QCOMPARE(plan.entries.size(), 2);
    QCOMPARE(plan.entries.at(0).position, 2);
    // indexOfPosition maps a schedule position to its plan index, or -1 when that position is not
    // planned.
    QCOMPARE(plan.indexOfPosition(3), 1);
    QCOMPARE(plan.indexOfPosition(1), -1);
    QCOMPARE(plan.entries.at(0).start, t0);
    QCOMPARE(plan.entries.at(1).start, plan.entries.at(0).end);
    // The end is t0 plus the total, rounded down to whole milliseconds.
    QCOMPARE(plan.end, t0.addMSecs(qint64(plan.totalSeconds * 1000)));
    // Not the first of the list: compared with its (unchecked) neighbour,
    // so no prompt; the holder moves.
    QVERIFY(plan.entries.at(0).prompts.isEmpty());
    QCOMPARE(plan.entries.at(0).moves, QStringList{"MoveSHolderTo 3"});
    QCOMPARE(plan.entries.at(0).expectedStageSeconds(2), DurationModel().holderMove);
    QCOMPARE(plan.entries.at(0).expectedStageSeconds(8), plan.entries.at(0).durations.scan);
}

void tst_RunProgress::modelFromConfig()
{
    // 7.5 is taken; a negative value and a non-number both fall back to the default, as the checks
    // below show.
    config().set(QStringLiteral("PLAN_HOLDER_MOVE_S"), QStringLiteral("7.5"), QString());
    config().set(QStringLiteral("PLAN_DARK_S"), QStringLiteral("-3"), QString());
    config().set(QStringLiteral("PLAN_PROMPT_RESPONSE_S"), QStringLiteral("soon"), QString());
    const DurationModel m = DurationModel::fromConfig();
    const DurationModel d;
    QCOMPARE(m.holderMove, 7.5);
    QCOMPARE(m.darkMeas, d.darkMeas);
    QCOMPARE(m.promptResponse, d.promptResponse);
    QCOMPARE(m.energyMoveFixed, d.energyMoveFixed);
    QCOMPARE(m.stepPointOverhead, d.stepPointOverhead);
    // config() is shared by every test, so the example config is read again for those that follow.
    config().clear();
    QVERIFY(config().readFile(QStringLiteral("examples/config.cfg")));
}

void tst_RunProgress::progressScalesTheRest()
{
    // Three entries; the third changes element and so asks the operator.
    const RunPlan plan = RunPlan::compute({entry(), entry({"0=2"}), entry({"0=3", "5=Fe"})}, 0, t0,
                                          DurationModel());
    const double e0 = plan.entries.at(0).seconds();
    const double e1 = plan.entries.at(1).seconds();
    const double e2 = plan.entries.at(2).seconds();

    // Before any entry is done, the scale is 1 and the estimate equals the plan's end.
    RunProgress progress(plan);
    QCOMPARE(progress.scale(), 1.0);
    QCOMPARE(progress.estimatedEnd(t0), plan.end);

    // The first entry took twice as long as planned.
    const QDateTime done0 = t0.addMSecs(qint64(std::llround(2 * e0 * 1000)));
    progress.setDone(1, done0);
    QVERIFY(qAbs(progress.scale() - 2) < 1e-3);
    const QDateTime expected = done0.addMSecs(qint64(std::llround(2 * (e1 + e2) * 1000)));
    // Millisecond rounding of the scaled times allows a difference of up to 2 ms.
    QVERIFY2(qAbs(progress.estimatedEnd(done0).msecsTo(expected)) <= 2,
             qPrintable(progress.estimatedEnd(done0).toString(Qt::ISODateWithMs)));

    // Entry 0 already asked; the next prompts belong to the third entry.
    const RunProgress::OperatorPoint next = progress.nextOperatorPoint(done0);
    QCOMPARE(next.planIndex, 2);
    QCOMPARE(next.position, 2);
    QCOMPARE(next.prompts, plan.entries.at(2).prompts);
    QVERIFY(qAbs(next.at.msecsTo(done0.addMSecs(qint64(std::llround(2 * e1 * 1000))))) <= 2);

    // With all three entries done, there is no operator point left and the end is the last finish
    // time.
    progress.setDone(3, done0.addSecs(1000));
    QCOMPARE(progress.nextOperatorPoint(done0).planIndex, -1);
    QCOMPARE(progress.estimatedEnd(done0), done0.addSecs(1000));
}

void tst_RunProgress::overdueEntryEndsNow()
{
    const RunPlan plan = RunPlan::compute({entry(), entry({"0=2"})}, 0, t0, DurationModel());
    RunProgress progress(plan);
    // Ten minutes past entry 0's planned end, with nothing reported done.
    const QDateTime late = plan.entries.at(0).end.addSecs(600);
    // Nothing finished yet: the entry at work is expected to end now, the
    // next one after it at its planned length.
    QCOMPARE(progress.expectedEnd(0, late), late);
    QCOMPARE(progress.estimatedEnd(late),
             late.addMSecs(qint64(std::llround(plan.entries.at(1).seconds() * 1000))));
}

void tst_RunProgress::retakeMovesTheEndByTheTimeLost()
{
    const RunPlan plan = RunPlan::compute({entry(), entry({"0=2"})}, 0, t0, DurationModel());
    const double e0 = plan.entries.at(0).seconds();
    RunProgress progress(plan);
    const QDateTime before = progress.estimatedEnd(t0);
    // The first attempt of entry 0 is lost after 100 s; the entry begins again.
    progress.restartCurrent(t0.addSecs(100));
    QCOMPARE(progress.lostSeconds(), 100.0);
    QCOMPARE(progress.estimatedEnd(t0), before.addSecs(100));
    QCOMPARE(progress.expectedStart(0, t0), t0.addSecs(100));
    // Done at its planned length after the retake: the pace stays as planned.
    const QDateTime done0 = t0.addSecs(100).addMSecs(qint64(std::llround(e0 * 1000)));
    progress.setDone(1, done0);
    // The entry took 100 + e0 s of wall time, yet its scale stays 1 because the lost 100 s are
    // left out.
    QVERIFY2(qAbs(progress.scale() - 1) < 1e-3, qPrintable(QString::number(progress.scale())));
    QVERIFY(qAbs(progress.estimatedEnd(done0).msecsTo(before.addSecs(100))) <= 2);
}

QTEST_GUILESS_MAIN(tst_RunProgress)
#include "tst_runprogress.moc"
