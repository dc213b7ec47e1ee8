/*
 * Tests night planning. OperatorHours turns a start time and leave or return times into dates.
 * NightView finds the first wait for a person after the operator leaves and applies it to a
 * RunPlan. OrderSuggestion reorders a schedule so fewer prompts fall after leaving, and parsePins
 * reads pin ranges. initTestCase loads the example setup and a 40-entry fixture once for all
 * tests. Helpers build entries from CSV lines and count prompts after leave, total prompts and
 * seconds through RunPlan and NightView, so each suggestion is judged by the plan's own count
 * rather than by its figures.
 */
#include "examplesetup.h"
#include "nightplan.h"
#include "runplan.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <numeric>

// The night around the operator: what waits for a person after they leave,
// and the order that needs nobody then.
class tst_NightPlan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void operatorHours_data();
    void operatorHours();
    void firstWaitAcrossMidnight();
    void withoutLeaveTimeNothingChanges();
    void realisticNight();
    void pinsAndHolders();
    void smallSchedulesAreExact_data();
    void smallSchedulesAreExact();
    void largeScheduleAgainstLowerBound();
    void pinTexts_data();
    void pinTexts();

private:
    QList<ScheduleEntry> night;
};

namespace {

// A fixed 18:00 at UTC+9; the tests expect this offset to be kept across midnight.
const QDateTime evening(QDate(2026, 3, 10), QTime(18, 0), Qt::OffsetFromUTC, 9 * 3600);

// Parse errors and warnings are discarded, so every line built here must be valid.
ScheduleEntry entryOf(const QString &line)
{
    Csv csv;
    ScheduleEntry e;
    QStringList errors, warnings;
    e.fromFieldList(csv.readCsvLine(line), errors, warnings);
    return e;
}

// A quick scan of an element's edge on a holder.
ScheduleEntry quick(const QString &element, const QString &edge, int holder, int seconds, int n)
{
    // The args fill %1 to %5 in order, and %2 appears twice. For example, quick("Cu", "K", 1,
    // 3600, 1) gives "1,R1,,,Cu-1.dat,Cu,K,..." with 3600 in the seconds field.
    return entryOf(QStringLiteral("%1,R%2,,,%3-%2.dat,%3,%4,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,%5,1,eV,"
                                  "R-300,4665,0.300107")
                           .arg(holder)
                           .arg(n)
                           .arg(element, edge)
                           .arg(seconds));
}

OrderRequest requestAt(const QDateTime &start, const QTime &leave)
{
    OrderRequest r;
    r.start = start;
    r.hours.leaves = leave;
    return r;
}

// The figures of a list as the plan and its night view count them.
OrderFigures planned(const QList<ScheduleEntry> &list, const OrderRequest &r)
{
    // Starts at the request's start position and time with its duration model, then counts the
    // night view of that plan under the request's hours.
    const RunPlan plan = RunPlan::compute(list, r.startPosition, r.start, r.model);
    const NightView v = NightView::compute(plan, r.hours);
    return {v.promptsAfterLeave, v.promptsTotal, plan.totalSeconds};
}

// The copy is sorted locally; it equals 0 to size-1 only when every index appears exactly once.
bool isPermutation(QList<int> order, int size)
{
    std::sort(order.begin(), order.end());
    QList<int> all(size);
    std::iota(all.begin(), all.end(), 0);
    return order == all;
}

} // namespace

void tst_NightPlan::initTestCase()
{
    QVERIFY(loadExampleSetup());
    night = fixtureEntries(QStringLiteral("tests/plan/fixtures/night-40.csv"));
    // Several tests rely on exactly 40 entries, such as the pin {38, 45} going past the end.
    QCOMPARE(night.size(), 40);
}

void tst_NightPlan::operatorHours_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("leaves");
    QTest::addColumn<QTime>("returns");
    QTest::addColumn<int>("leaveDay");
    QTest::addColumn<int>("returnDay");

    // The leave is later the same day, and the return follows on the next morning.
    QTest::addRow("evening start") << QTime(18, 0) << QTime(23, 0) << QTime(8, 30) << 0 << 1;
    // Now is past the leave time, so the leave is tomorrow and the return the day after.
    QTest::addRow("start after the leave time") << QTime(23, 30) << QTime(23, 0) << QTime(8, 30) << 1 << 2;
    // A leave time earlier on the clock than now falls after midnight, and the return is on that
    // same next day.
    QTest::addRow("leave after midnight") << QTime(22, 0) << QTime(1, 0) << QTime(8, 30) << 1 << 1;
    // Starting exactly at the leave time still counts as leaving today.
    QTest::addRow("start at the leave time") << QTime(23, 0) << QTime(23, 0) << QTime(8, 30) << 0 << 1;
    // A return later than the leave on the clock is the same day.
    QTest::addRow("back the same evening") << QTime(9, 0) << QTime(12, 0) << QTime(13, 0) << 0 << 0;
}

void tst_NightPlan::operatorHours()
{
    QFETCH(QTime, now);
    QFETCH(QTime, leaves);
    QFETCH(QTime, returns);
    QFETCH(int, leaveDay);
    QFETCH(int, returnDay);
    OperatorHours h;
    h.leaves = leaves;
    h.returns = returns;
    const QDateTime t(evening.date(), now, Qt::OffsetFromUTC, evening.offsetFromUtc());
    const QDateTime leave = h.leaveFrom(t);
    QCOMPARE(leave.time(), leaves);
    QCOMPARE(leave.date(), t.date().addDays(leaveDay));
    const QDateTime back = h.returnAfter(leave);
    QCOMPARE(back.time(), returns);
    QCOMPARE(back.date(), t.date().addDays(returnDay));
    // The offset must survive the day change, not become local time.
    QCOMPARE(back.offsetFromUtc(), evening.offsetFromUtc());
}

void tst_NightPlan::firstWaitAcrossMidnight()
{
    // Two long Cu scans from 22:00, then Zn (other gases, other mirror mode):
    // its prompts come after midnight, with nobody there until 08:30.
    const QList<ScheduleEntry> list = {quick("Cu", "K", 1, 3600, 1), quick("Cu", "K", 2, 3600, 2),
                                       quick("Zn", "K", 3, 600, 3)};
    const QDateTime start(evening.date(), QTime(22, 0), Qt::OffsetFromUTC, evening.offsetFromUtc());
    const RunPlan plan = RunPlan::compute(list, 0, start, DurationModel());
    QCOMPARE(plan.entries.size(), 3);
    OperatorHours h;
    h.leaves = QTime(23, 0);
    // returns is left at its default; the waitUntil below expects 08:30 from it.
    const NightView v = NightView::compute(plan, h);
    const QDateTime prompted = plan.entries.at(2).start;
    QCOMPARE(prompted.date(), start.date().addDays(1));
    // The index is zero-based, so 2 is the Zn entry, reported as "entry 3" in the warning.
    QCOMPARE(v.firstWaitIndex, 2);
    QCOMPARE(v.promptsAfterLeave, 2);
    QCOMPARE(v.promptsTotal, 5);
    QCOMPARE(v.waitFrom, prompted);
    QCOMPARE(v.waitUntil, QDateTime(start.date().addDays(1), QTime(8, 30), Qt::OffsetFromUTC, start.offsetFromUtc()));
    QCOMPARE(v.warning(plan), QStringLiteral("The run waits from %1 until someone comes: entry 3 needs the Zn K gases "
                                             "(2 set-up changes after 23:00)")
                                      .arg(prompted.toString(QStringLiteral("hh:mm"))));
    // The wait runs from the prompt to the return time, in seconds.
    QCOMPARE(v.waitSeconds, prompted.msecsTo(v.waitUntil) / 1000.0);
    // The whole run ends later by exactly that wait.
    QCOMPARE(v.end, plan.end.addMSecs(prompted.msecsTo(v.waitUntil)));
    // Unattended: from 23:00 until the wait begins.
    QCOMPARE(v.unattendedSeconds, QDateTime(start.date(), QTime(23, 0), Qt::OffsetFromUTC, start.offsetFromUtc())
                                               .msecsTo(prompted)
                     / 1000.0);

    // The plan with the wait in it: the waiting entry holds it, the end moves.
    const RunPlan shown = v.applied(plan);
    // Entries before the waiting one keep their times; only the waiting entry stretches.
    QCOMPARE(shown.entries.at(1).end, plan.entries.at(1).end);
    QCOMPARE(shown.entries.at(2).start, prompted);
    QCOMPARE(shown.entries.at(2).end, v.end);
    QCOMPARE(shown.end, v.end);
    QCOMPARE(shown.totalSeconds, plan.totalSeconds + v.waitSeconds);
    QCOMPARE(shown.entries.at(2).seconds(), plan.entries.at(2).seconds() + v.waitSeconds);
}

void tst_NightPlan::withoutLeaveTimeNothingChanges()
{
    const RunPlan plan = RunPlan::compute(night, 0, evening, DurationModel());
    // Default hours have no leave time, so the view stays inactive and changes nothing.
    const NightView v = NightView::compute(plan, OperatorHours());
    QVERIFY(!v.active);
    QVERIFY(v.warning(plan).isEmpty());
    QCOMPARE(v.end, plan.end);
    const RunPlan shown = v.applied(plan);
    QCOMPARE(shown.end, plan.end);
    QCOMPARE(shown.totalSeconds, plan.totalSeconds);
}

void tst_NightPlan::realisticNight()
{
    // 40 entries of 5 elements over 2 mirror modes, from 18:00, the operator
    // leaving at 23:00: as typed the run stops for a person in the night.
    const OrderRequest r = requestAt(evening, QTime(23, 0));
    const OrderFigures typed = planned(night, r);
    // The typed order must leave at least three prompts after 23:00; otherwise the reordering
    // below would show nothing.
    QVERIFY2(typed.promptsAfterLeave >= 3, qPrintable(QString::number(typed.promptsAfterLeave)));

    const OrderSuggestion s = OrderSuggestion::suggest(night, r);
    QVERIFY(s.error.isEmpty());
    QVERIFY(isPermutation(s.order, int(night.size())));
    const QList<ScheduleEntry> suggested = reorderedList(night, s.order);
    // The entries themselves are untouched.
    for (int i = 0; i < suggested.size(); ++i)
        QCOMPARE(suggested.at(i).toFieldList(), night.at(s.order.at(i)).toFieldList());
    const OrderFigures f = planned(suggested, r);
    // The suggested order gets every set-up change done before the operator leaves.
    QCOMPARE(f.promptsAfterLeave, 0);
    // One change into each of the other four elements, each with its gases
    // and one with the mirror mode too, after the first entry's three.
    QCOMPARE(f.promptsTotal, s.promptLowerBound);
    QVERIFY(f.promptsTotal < typed.promptsTotal);
    QVERIFY(f.seconds < typed.seconds);
    // The order's own figures are the plan's.
    QCOMPARE(s.figures.promptsAfterLeave, f.promptsAfterLeave);
    QCOMPARE(s.figures.promptsTotal, f.promptsTotal);
    // Seconds are compared to a tenth of a second: 1234.56 and 1234.58 both round to 12346.
    QCOMPARE(qRound64(s.figures.seconds * 10), qRound64(f.seconds * 10));

    const RunPlan plan = RunPlan::compute(suggested, 0, evening, DurationModel());
    const NightView v = NightView::compute(plan, r.hours);
    QVERIFY(v.warning(plan).isEmpty());
    QCOMPARE(v.waitSeconds, 0.0);
    QCOMPARE(v.end, plan.end);
    QVERIFY(v.unattendedSeconds > 0);
}

void tst_NightPlan::pinsAndHolders()
{
    OrderRequest r = requestAt(evening, QTime(23, 0));
    // An in-situ series: entries 3 to 6 (Cu, Ni, Cu, Cu) stay together and
    // in their order, as do 9 and 10.
    r.pins = {{2, 5}, {8, 9}};
    const OrderSuggestion s = OrderSuggestion::suggest(night, r);
    QVERIFY(s.error.isEmpty());
    QVERIFY(isPermutation(s.order, int(night.size())));
    for (const QPair<int, int> &pin : r.pins) {
        // From the pin's first index onwards, the following positions of the order must hold its
        // entries one after another.
        const qsizetype at = s.order.indexOf(pin.first);
        for (int p = pin.first; p <= pin.second; ++p)
            QCOMPARE(s.order.at(at + p - pin.first), p);
    }

    // Each holder's entries in their order: four holders, ten entries each.
    QList<ScheduleEntry> shared = night;
    for (int i = 0; i < shared.size(); ++i)
        shared[i].holderNo = QString::number(i % 4 + 1);
    r.pins.clear();
    r.keepHolderOrder = true;
    const OrderSuggestion h = OrderSuggestion::suggest(shared, r);
    QVERIFY(isPermutation(h.order, int(shared.size())));
    for (int holder = 1; holder <= 4; ++holder) {
        QList<int> seen;
        for (int p : h.order) {
            if (shared.at(p).holderNo == QString::number(holder))
                seen << p;
        }
        QVERIFY2(std::is_sorted(seen.begin(), seen.end()), qPrintable(QString::number(holder)));
    }
    // The typed order must not compare below the suggestion's figures.
    QVERIFY(!(planned(shared, r) < h.figures));

    // A pin beyond the list is refused, and nothing moves.
    r.pins = {{38, 45}};
    const OrderSuggestion bad = OrderSuggestion::suggest(night, r);
    QVERIFY(!bad.error.isEmpty());
    QVERIFY(!bad.changes());
}

void tst_NightPlan::smallSchedulesAreExact_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make each random schedule the same on every run.
    for (quint32 seed = 1; seed <= 200; ++seed)
        QTest::addRow("schedule %u", seed) << seed;
}

void tst_NightPlan::smallSchedulesAreExact()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // Edges over every mirror and monochromator mode.
    static const QList<QPair<QString, QString>> edges = {{"Fe", "K"}, {"Cu", "K"}, {"Zn", "K"},
                                                        {"Mo", "K"}, {"Ag", "K"}, {"Pb", "L3"}};
    // One to eight entries keep the exhaustive check below at no more than 8! orders.
    const int n = 1 + rng.bounded(8);
    QList<ScheduleEntry> list;
    for (int i = 0; i < n; ++i) {
        const auto &edge = edges.at(rng.bounded(int(edges.size())));
        ScheduleEntry e = quick(edge.first, edge.second, 1 + rng.bounded(3), 60 + rng.bounded(3600), i + 1);
        // bounded(10) is 0 one time in ten, which leaves that entry unticked.
        e.exec = rng.bounded(10) > 0;
        list << e;
    }
    const QDateTime start = evening.addSecs(rng.bounded(4 * 3600));
    // The leave falls between 19:00 and 23:59.
    OrderRequest r = requestAt(start, QTime(19 + rng.bounded(5), rng.bounded(60)));

    const OrderSuggestion s = OrderSuggestion::suggest(list, r);
    QVERIFY(s.exact);
    QVERIFY(isPermutation(s.order, n));

    // Every order of the ticked entries, tried.
    const OrderEvaluator evaluator(list, r);
    QList<int> perm = evaluator.positions();
    // next_permutation only reaches every order when it starts from the sorted one.
    std::sort(perm.begin(), perm.end());
    // Pairs compare lexicographically: prompts after leave first, then total prompts.
    std::pair<int, int> best{INT_MAX, INT_MAX};
    do {
        const OrderFigures f = evaluator.figures(perm);
        best = std::min(best, std::make_pair(f.promptsAfterLeave, f.promptsTotal));
    } while (std::next_permutation(perm.begin(), perm.end()));
    // The suggestion as the plan counts it.
    const OrderFigures f = planned(reorderedList(list, s.order), r);
    // The suggestion must match the best order found, as counted by the plan.
    QCOMPARE(std::make_pair(f.promptsAfterLeave, f.promptsTotal), best);
    QVERIFY(s.promptLowerBound <= f.promptsTotal);
}

void tst_NightPlan::largeScheduleAgainstLowerBound()
{
    // 200 entries drawn with repetition from the 40, with a fixed seed.
    QRandomGenerator rng(26);
    QList<ScheduleEntry> list;
    for (int i = 0; i < 200; ++i)
        list << night.at(rng.bounded(int(night.size())));
    const OrderRequest r = requestAt(evening, QTime(23, 0));
    const OrderSuggestion s = OrderSuggestion::suggest(list, r);
    // A list this size is not searched exactly.
    QVERIFY(!s.exact);
    QVERIFY(isPermutation(s.order, int(list.size())));
    const OrderFigures f = planned(reorderedList(list, s.order), r);
    // The typed order must not compare below the suggested one.
    QVERIFY(!(planned(list, r) < f));
    // Five elements in two mirror modes: the bound is reached.
    QCOMPARE(f.promptsTotal, s.promptLowerBound);
    QCOMPARE(s.figures.promptsTotal, f.promptsTotal);
}

void tst_NightPlan::pinTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("runs");

    // Pin text is one-based, while the pins are zero-based: "3-5" becomes 2-4.
    QTest::addRow("runs") << "3-5,9-10" << true << "2-4 8-9";
    // A single number pins one entry, and blanks around numbers and the dash are allowed.
    QTest::addRow("one entry and blanks") << " 7 , 2 - 3" << true << "6-6 1-2";
    QTest::addRow("backwards") << "5-3" << false << "";
    // Zero is refused because the text counts from 1.
    QTest::addRow("zero") << "0-2" << false << "";
    QTest::addRow("word") << "3-x" << false << "";
    QTest::addRow("empty item") << "3,,4" << false << "";
}

void tst_NightPlan::pinTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, runs);
    QList<QPair<int, int>> pins;
    QCOMPARE(parsePins(text, pins), ok);
    // On failure the contents of pins are not checked.
    if (!ok)
        return;
    QStringList shown;
    for (const QPair<int, int> &p : pins)
        shown << QStringLiteral("%1-%2").arg(p.first).arg(p.second);
    QCOMPARE(shown.join(QLatin1Char(' ')), runs);
}

QTEST_GUILESS_MAIN(tst_NightPlan)
#include "tst_nightplan.moc"
