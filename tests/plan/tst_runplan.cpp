/*
 * Checks RunPlan::compute against the executor driving sim-target through ExecRig. run() loads the
 * entries into a ScheduleStore, leaving those before the start position unchecked. It collects
 * entry starts and prompts from queued signals into one ordered list, starts the executor and
 * waits for it to finish. It then groups prompts under the entry start before them, and energy and
 * holder commands under each SelectAtom. planMatchesExecutor compares these groups with the plan
 * entry by entry; estimateMatchesTimedRun compares the scaled-back wall time with the plan's
 * total. initTestCase must run first, because the relative fixture paths and the option tables
 * depend on it.
 */
#include "../exec/execrig.h"

#include "config.h"
#include "csv.h"
#include "optiontables.h"
#include "runplan.h"
#include "schedulestore.h"
#include "xraydb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

// The plan against the real executor driving sim-target: the prompts it
// predicts are the prompts raised, its moves the moves in the transcript, and
// with the simulator timing its actions by the same model, its total the time
// the run takes.
class tst_RunPlan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void planMatchesExecutor_data();
    void planMatchesExecutor();
    void estimateMatchesTimedRun();

private:
    // Reads a schedule CSV and unchecks the given positions; every position in unchecked must lie
    // within the file's entries. A file that cannot be read yields an empty list.
    QList<ScheduleEntry> load(const QString &file, const QList<int> &unchecked);

    // What the run did, entry by entry, in the order the executor took them.
    struct Observed {
        // Position of each executing signal, in the order emitted; the same index selects that
        // entry's prompts and moves.
        QList<int> positions;
        QList<QList<PlannedPrompt>> prompts;
        // One list per SelectAtom command, holding only the energy and holder commands sent after
        // it.
        QList<QStringList> moves;
    };
    // Returns false when the rig cannot open, the run does not finish in time, or the run reports
    // failure; wallMs is written only when non-null.
    bool run(const QList<ScheduleEntry> &entries, int startPosition, const QStringList &simArgs,
             Observed &seen, qint64 *wallMs = nullptr);
};

void tst_RunPlan::initTestCase()
{
    // The example schedule names its block files relative to the source tree.
    QVERIFY(QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR)));
    QVERIFY2(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")), "the built-in X-ray table");
    config().clear();
    QVERIFY(config().readFile(QStringLiteral("examples/config.cfg")));
    readOptionTables();
    // Three HOC modes show that the option tables came from the example config just read.
    QCOMPARE(hocModes().modes.size(), 3);
}

QList<ScheduleEntry> tst_RunPlan::load(const QString &file, const QList<int> &unchecked)
{
    QList<ScheduleEntry> entries;
    Csv csv;
    // An empty result is what planMatchesExecutor treats as an unreadable fixture.
    if (!csv.readCsv(file, entries))
        return {};
    for (int p : unchecked)
        entries[p].exec = false;
    return entries;
}

bool tst_RunPlan::run(const QList<ScheduleEntry> &entries, int startPosition, const QStringList &simArgs,
                      Observed &seen, qint64 *wallMs)
{
    ExecRig rig;
    if (!rig.open(simArgs)) {
        qWarning() << rig.error;
        return false;
    }
    // Starting part-way is running with the entries before left out: the
    // executor still compares with the list neighbour.
    ScheduleStore store;
    QList<ScheduleStore::Id> ids;
    for (int p = 0; p < entries.size(); ++p) {
        ScheduleEntry e = entries.at(p);
        if (p < startPosition)
            e.exec = false;
        ids << store.add(e);
    }

    // Entry starts and prompts in the order the executor emitted them.
    QList<QPair<int, QVariant>> events;
    // Both signals feed one list so entry starts and prompts keep their relative order;
    // non-negative keys are positions, prompts use -1 - type, so type 0 becomes -1 and type 2
    // becomes -3, never clashing with a position.
    connect(&rig.exec, &Exec::executing, this, [&events](int p) { events.append({p, QVariant()}); },
            Qt::QueuedConnection);
    connect(&rig.exec, &Exec::newPrompt, this, [&events](const QString &msg, PromptType t) {
        events.append({-1 - int(t), msg});
    }, Qt::QueuedConnection);

    rig.exec.setStore(&store);
    QElapsedTimer wall;
    wall.start();
    // ids is captured by value, so the lambda does not depend on the local list when the rig
    // invokes it.
    rig.call([&rig, ids] { rig.exec.start(ids); });
    if (!rig.waitFinished(1, 240000)) {
        qWarning() << "the run did not finish";
        return false;
    }
    // Wall time runs from just before the start call to the finish, before the queued events are
    // delivered.
    if (wallMs)
        *wallMs = wall.elapsed();
    // The queued slots only append once events are processed here; without this, events could miss
    // the last entries and prompts.
    QCoreApplication::processEvents();
    if (!rig.finished.constFirst()) {
        qWarning() << "the run failed:" << rig.errMsg;
        return false;
    }

    for (const auto &ev : std::as_const(events)) {
        if (ev.first >= 0) {
            seen.positions << ev.first;
            seen.prompts << QList<PlannedPrompt>();
        } else if (!seen.prompts.isEmpty()) {
            // Reverses the key encoding: -1 - (-3) gives type 2; the third field is left empty.
            seen.prompts.last().append({PromptType(-1 - ev.first), ev.second.toString(), QString()});
        }
    }
    // Each entry's commands begin with SelectAtom.
    for (const QString &c : rig.commands()) {
        // Commands before the first SelectAtom, and any other command, are not counted as moves.
        if (c.startsWith(QLatin1String("SelectAtom ")))
            seen.moves << QStringList();
        else if (!seen.moves.isEmpty()
                 && (c.startsWith(QLatin1String("SetCurrentEnergy ")) || c.startsWith(QLatin1String("MoveSHolderTo "))))
            seen.moves.last() << c;
    }
    return true;
}

void tst_RunPlan::planMatchesExecutor_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("startPosition");
    QTest::addColumn<QList<int>>("unchecked");

    QTest::addRow("example") << "examples/schedule.csv" << 0 << QList<int>{};
    // Position 6 is unchecked, so the entry after it is compared with an unchecked neighbour.
    QTest::addRow("neighbours") << "tests/plan/fixtures/neighbours.csv" << 0 << QList<int>{6};
    // Starting at 2 leaves positions 0 and 1 unchecked in run(), on top of the unchecked position
    // 4.
    QTest::addRow("resumed part-way") << "tests/plan/fixtures/resume.csv" << 2 << QList<int>{4};
    QTest::addRow("first entry left out") << "tests/plan/fixtures/resume.csv" << 0 << QList<int>{0, 4};
    QTest::addRow("timing fixture") << "tests/plan/fixtures/timing.csv" << 0 << QList<int>{};
}

void tst_RunPlan::planMatchesExecutor()
{
    QFETCH(QString, file);
    QFETCH(int, startPosition);
    QFETCH(QList<int>, unchecked);

    const QList<ScheduleEntry> entries = load(file, unchecked);
    QVERIFY2(!entries.isEmpty(), qPrintable(file));
    // The start time and default model do not affect positions, prompts or moves, which are all
    // this test compares.
    const RunPlan plan = RunPlan::compute(entries, startPosition, QDateTime::currentDateTime(), DurationModel());

    Observed seen;
    if (!QFileInfo(QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target")).isExecutable())
        QSKIP("sim-target is not built");
    QVERIFY(run(entries, startPosition, {}, seen));

    QList<int> planned;
    for (const PlannedEntry &e : plan.entries)
        planned << e.position;
    // Equal position lists also give seen.prompts the plan's length, so the indexed reads below
    // stay in range.
    QCOMPARE(planned, seen.positions);
    QCOMPARE(seen.moves.size(), plan.entries.size());
    for (int i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries.at(i);
        QCOMPARE(e.prompts.size(), seen.prompts.at(i).size());
        for (int k = 0; k < e.prompts.size(); ++k) {
            QVERIFY2(e.prompts.at(k) == seen.prompts.at(i).at(k),
                     qPrintable(QStringLiteral("entry %1 prompt %2: planned %3 [%4], raised %5 [%6]")
                                        .arg(e.position)
                                        .arg(k)
                                        .arg(int(e.prompts.at(k).type))
                                        .arg(e.prompts.at(k).text)
                                        .arg(int(seen.prompts.at(i).at(k).type))
                                        .arg(seen.prompts.at(i).at(k).text)));
        }
        QVERIFY2(e.moves == seen.moves.at(i),
                 qPrintable(QStringLiteral("entry %1: planned [%2], sent [%3]")
                                    .arg(e.position)
                                    .arg(e.moves.join(QStringLiteral(", ")),
                                         seen.moves.at(i).join(QStringLiteral(", ")))));
    }
}

void tst_RunPlan::estimateMatchesTimedRun()
{
#ifndef PRAVIX_SIM_TIMES_BY_MODEL
    QSKIP("sim-target does not time its actions by the duration model yet (its source does not use "
          "durationmodel.h), so its run time says nothing about the estimate");
#else
    if (!QFileInfo(QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target")).isExecutable())
        QSKIP("sim-target is not built");
    // The simulator runs at 2% of modelled time: 100 s of model takes 2 s of wall time.
    const double scale = 0.02;
    const QList<ScheduleEntry> entries = load(QStringLiteral("tests/plan/fixtures/timing.csv"), {});
    QVERIFY(!entries.isEmpty());
    DurationModel model;
    // The rig acknowledges every prompt at once.
    model.promptResponse = 0;
    // The executor's own steps are not slowed down with the simulator: about
    // eight 10 ms ticks and a few round trips through the server per entry,
    // in real time, so worth that much over the scale here.
    model.entryOverhead = 0.08 / scale;
    const RunPlan plan = RunPlan::compute(entries, 0, QDateTime::currentDateTime(), model);

    Observed seen;
    qint64 wallMs = 0;
    QVERIFY(run(entries, 0, {QStringLiteral("--time-scale"), QString::number(scale)}, seen, &wallMs));
    // Scales the wall time back to model seconds: 2000 ms / 1000 / 0.02 = 100 s.
    const double measured = wallMs / 1000.0 / scale;
    qInfo("planned %.1f s, measured %.1f s scaled back", plan.totalSeconds, measured);
    // Allows 5% either way: a planned 1000 s passes for a measured time between 950 and 1050 s.
    QVERIFY2(qAbs(measured - plan.totalSeconds) <= 0.05 * plan.totalSeconds,
             qPrintable(QStringLiteral("planned %1 s, the run took %2 s scaled back").arg(plan.totalSeconds).arg(measured)));
#endif
}

QTEST_MAIN(tst_RunPlan)
#include "tst_runplan.moc"
