#include "config.h"
#include "csv.h"
#include "examplesetup.h"
#include "historylisting.h"
#include "optiontables.h"
#include "rehearsal.h"
#include "xraydb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each scan's data file checked as the scan ends, in a rehearsal against the
// real stars-server and sim-target writing spectra with faults: the verdicts
// and reasons, the notices, the record of every attempt, and RETAKE_POOR.
class tst_DataCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkedAsScansEnd_data();
    void checkedAsScansEnd();

private:
    QList<ScheduleEntry> entries;
};

void tst_DataCheck::initTestCase()
{
    if (!QFileInfo::exists(QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server"))
        || !QFileInfo::exists(QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target")))
        QSKIP("stars-server or sim-target is not built");
    QVERIFY(loadExampleSetup());
    entries = fixtureEntries(QStringLiteral("tests/cli/fixtures/datacheck.csv"));
    QCOMPARE(entries.size(), 4);
}

void tst_DataCheck::checkedAsScansEnd_data()
{
    QTest::addColumn<bool>("retakePoor");
    QTest::addColumn<bool>("simWrites");
    // One check per attempt, in order: "position attempt verdict".
    QTest::addColumn<QStringList>("checks");
    // The words each position's reasons hold, in the same order.
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<int>("scans");
    // How the run's end words it, after "Run finished at hh:mm: ".
    QTest::addColumn<QString>("summary");

    QTest::addRow("faulty entries flagged")
            << false << true << QStringList{"1 1 good", "2 1 bad", "3 1 bad", "4 1 good"}
            << QStringList{"", "edge step", "I0 fell at 31 points", ""} << 4
            << "4 measured, 0 failed; data: 2 good, 0 poor, 2 bad (entries 2, 3)";
    QTest::addRow("a bad entry measured once more")
            << true << true
            << QStringList{"1 1 good", "2 1 bad", "2 2 bad", "3 1 bad", "3 2 bad", "4 1 good"}
            << QStringList{"", "edge step", "edge step", "I0 fell at 31 points", "I0 fell at 31 points", ""} << 6
            << "4 measured, 0 failed; data: 2 good, 0 poor, 2 bad (entries 2, 3)";
    // Files that never come are reported missing, never bad, and not measured again.
    QTest::addRow("no data files")
            << true << false << QStringList{"1 1 missing", "2 1 missing", "3 1 missing", "4 1 missing"}
            << QStringList{"no new data file appeared in", "did not appear within 0.2 s",
                           "did not appear within 0.2 s", "did not appear within 0.2 s"}
            << 4 << "4 measured, 0 failed; data: 0 good, 0 poor, 0 bad, 4 missing (entries 1, 2, 3, 4)";
}

void tst_DataCheck::checkedAsScansEnd()
{
    QFETCH(bool, retakePoor);
    QFETCH(bool, simWrites);
    QFETCH(QStringList, checks);
    QFETCH(QStringList, reasons);
    QFETCH(int, scans);
    QFETCH(QString, summary);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    const QString faults = dir.filePath(QStringLiteral("faults.txt"));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    const QString history = dir.filePath(QStringLiteral("history.sqlite"));
    {
        QFile f(faults);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("2 weak\n3 dropout\n");
    }

    Rehearsal::Options o = Rehearsal::optionsFromConfig();
    o.serverProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/stars-server/stars-server");
    o.simProgram = QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target");
    o.timeScale = 0;
    if (simWrites)
        o.simArgs = {QStringLiteral("--data-dir"), data, QStringLiteral("--faults"), faults};
    o.historyFile = history;
    // Every notice as one line "event|entry|message".
    o.notifyCommand = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"$0\""), notes};
    o.quality.dataDir = data;
    o.quality.retakePoor = retakePoor;
    if (!simWrites)
        o.quality.waitSeconds = 0.2;

    QString out;
    QTextStream stream(&out);
    auto r = std::make_unique<Rehearsal>(o, stream);
    QSignalSpy spy(r->session(), &RunSession::dataChecked);
    QVERIFY2(r->open(), qPrintable(r->error()));
    QCOMPARE(r->run(entries, QStringLiteral("datacheck.csv")), int(Rehearsal::Finished));
    // Without RETAKE_POOR the last entry's check comes after the run's end.
    QTRY_COMPARE(spy.size(), checks.size());

    // Checks of different entries may overlap; each entry's attempts come in order.
    QStringList seen;
    QHash<int, int> attempt;
    for (qsizetype i = 0; i < spy.size(); ++i) {
        const int position = spy.at(i).at(0).toInt();
        const auto result = spy.at(i).at(2).value<QualityResult>();
        const QString check =
                QStringLiteral("%1 %2 %3").arg(position + 1).arg(++attempt[position]).arg(verdictName(result.verdict));
        seen << check;
        const QString words = reasons.value(checks.indexOf(check));
        const QString why = result.reasons.join(QStringLiteral("; "));
        QVERIFY2(why.contains(words) && (!words.isEmpty() || why.isEmpty()),
                 qPrintable(QStringLiteral("%1: [%2]").arg(check, why)));
    }
    seen.sort();
    QCOMPARE(seen, checks);
    if (simWrites) {
        // The file the measurement program named itself was found.
        for (const QList<QVariant> &args : std::as_const(spy)) {
            if (args.at(0).toInt() == 0)
                QCOMPARE(QFileInfo(args.at(2).value<QualityResult>().path).fileName(), QStringLiteral("1-0001.dat"));
        }
    }

    int starts = 0;
    for (const QString &c : r->transcript())
        starts += c.trimmed() == QLatin1String("Start");
    QCOMPARE(starts, scans);

    // PoorData for each poor or bad check, with the entry and its reasons.
    QStringList expected;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        if (checks.at(i).endsWith(QLatin1String("bad")))
            expected << QStringLiteral("PoorData|%1|").arg(checks.at(i).section(QLatin1Char(' '), 0, 0));
    }
    auto poorNotes = [&notes] {
        QStringList lines;
        QFile f(notes);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &l : f.readAll().split('\n')) {
                if (l.startsWith("PoorData|"))
                    lines << QString::fromUtf8(l);
            }
        }
        return lines;
    };
    QTRY_COMPARE(poorNotes().size(), expected.size());
    QStringList told = poorNotes();
    told.sort();
    for (qsizetype i = 0; i < told.size(); ++i) {
        QVERIFY2(told.at(i).startsWith(expected.at(i)), qPrintable(told.at(i)));
        QVERIFY2(told.at(i).contains(QLatin1String(" bad: ")), qPrintable(told.at(i)));
    }

    // The end of the run says the data too, once the last check is in: on
    // the message line, in the RunFinished notice and in the history.
    QTRY_VERIFY(!r->session()->runSummary().isEmpty());
    const QString said = r->session()->runSummary();
    QVERIFY2(QRegularExpression(QStringLiteral("^Run finished at \\d\\d:\\d\\d: ") + QRegularExpression::escape(summary)
                                + QLatin1Char('$'))
                     .match(said)
                     .hasMatch(),
             qPrintable(said));
    auto finishedNote = [&notes] {
        QFile f(notes);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &l : f.readAll().split('\n')) {
                if (l.startsWith("RunFinished|"))
                    return QString::fromUtf8(l).section(QLatin1Char('|'), 2);
            }
        }
        return QString();
    };
    QTRY_COMPARE(finishedNote(), said);

    // The record keeps the check of every attempt; the rehearsal's end writes it out.
    r.reset();
    {
        QString listing;
        QString errors;
        QTextStream lout(&listing);
        QTextStream lerr(&errors);
        QCOMPARE(HistoryListing::run(history, 1, HistoryListing::Text, lout, lerr), 0);
        lout.flush();
        QVERIFY2(listing.contains(QStringLiteral("\n    ") + summary.section(QStringLiteral("; "), 1) + QLatin1Char('\n')),
                 qPrintable(listing));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("datacheck"));
        db.setDatabaseName(history);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT e.position, q.attempt, q.verdict FROM data_quality q "
                                      "JOIN entries e ON e.id = q.entry_id ORDER BY e.position, q.attempt")));
        QStringList stored;
        while (q.next())
            stored << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt() + 1).arg(q.value(1).toInt()).arg(q.value(2).toString());
        QCOMPARE(stored, checks);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("datacheck"));
}

QTEST_GUILESS_MAIN(tst_DataCheck)
#include "tst_datacheck.moc"
