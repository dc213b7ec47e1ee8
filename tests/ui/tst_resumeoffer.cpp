#include "amsg.h"
#include "body.h"
#include "bodyfixture.h"
#include "entrylist.h"
#include "logarea.h"
#include "prompt.h"
#include "prompter.h"
#include "runrecord.h"
#include "stagescript.h"
#include "toolharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Q_DECLARE_METATYPE(QList<RecordedEntry>)

namespace {

// A button of the main window itself, not of the offer it owns.
QPushButton *windowButton(QWidget *window, const QString &name)
{
    for (QPushButton *b : window->findChildren<QPushButton *>(name)) {
        if (b->window() == window)
            return b;
    }
    return nullptr;
}

const QByteArray threeEntries = "1,W01,first,,w01.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,20,1,eV\n"
                                "2,W02,second,,w02.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,20,1,eV\n"
                                "3,W03,third,,w03.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,20,1,eV\n";

// One query's first value on a connection of its own, so that the test can
// look into a record another process is writing.
QVariant scalar(const QString &db, const QString &sql)
{
    QVariant v;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        c.setDatabaseName(db);
        c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (c.open()) {
            QSqlQuery q(c);
            if (q.exec(sql) && q.next())
                v = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return v;
}

QMessageBox *offerBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ResumeOffer") && w->isVisible())
            return qobject_cast<QMessageBox *>(w);
    }
    return nullptr;
}

void answer(QMessageBox *box, const char *button)
{
    auto *b = box->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(b);
    b->click();
}

} // namespace

// A run that an earlier Pravix left without an end is offered for resuming
// when the window starts, and is resumed from the interrupted entry's beginning.
class tst_ResumeOffer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    int made = 0;

    QString fresh(const QString &name) { return tmp.filePath(QStringLiteral("%1-%2").arg(++made).arg(name)); }

    static QStringList fieldsOf(const QByteArray &line)
    {
        ScheduleEntry e;
        QStringList errors, warnings;
        e.fromFieldList(QString::fromLatin1(line).split(QLatin1Char(',')), errors, warnings);
        return e.toFieldList();
    }

    // A record of a run that began at entries 1 to 3 of file and got into
    // entry 2 before its process ended without a word. stored: the schedule
    // the record keeps, when not the file's.
    void recordKilledRun(const QString &db, const QString &file, const QList<RecordedEntry> &stored = {})
    {
        RunRecord record;
        record.setSpillPath(tmp.filePath(QStringLiteral("spill.sqlite")));
        QVERIFY(record.open(db));
        RecordedSchedule s;
        s.file = file;
        s.hash = RunRecord::fileHash(file);
        const QList<QByteArray> lines = threeEntries.split('\n');
        for (int i = 0; i < 3; ++i)
            s.entries.append({i, true, fieldsOf(lines.at(i))});
        const QList<RecordedEntry> ran = s.entries;
        if (!stored.isEmpty())
            s.entries = stored;
        record.runStarted(s, false);
        record.entryStarted(0, ran.at(0).fields, QStringLiteral("k"));
        record.entryEnded(0, RunRecord::Finished);
        record.entryStarted(1, ran.at(1).fields, QStringLiteral("k"));
        record.stageStarted(1, int(EntryStage::InMeas), QStringLiteral("In Meas."));
        QVERIFY(record.flush(10000));
    }

    // What the measurement program was told to move and start, in order.
    static QStringList movesAndStarts(const QString &transcript)
    {
        QFile f(transcript);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {QStringLiteral("no transcript")};
        QStringList sent;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            AMsg m;
            if (!line.startsWith(QLatin1String("R ")) || !m.parse(line.mid(2))
                || m.to != QLatin1String("Zoltrec.remote"))
                continue;
            const QString cmd = (m.msg + m.paramText).simplified();
            if (cmd.startsWith(QLatin1String("MoveSHolderTo ")) || cmd == QLatin1String("Start"))
                sent << cmd;
        }
        return sent;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data-home"))));
    }

    // Load only takes the stored schedule without starting it; Ignore marks
    // the run abandoned, and it is never offered again. A file changed since
    // the run is named, and the stored schedule is what loads.
    void loadOnlyAndIgnore_data()
    {
        QTest::addColumn<bool>("changeFile");
        QTest::newRow("file as it was") << false;
        QTest::newRow("file changed since") << true;
    }
    void loadOnlyAndIgnore()
    {
        QFETCH(bool, changeFile);
        const QString db = fresh(QStringLiteral("history.sqlite"));
        const QString file = fresh(QStringLiteral("three.csv"));
        QVERIFY(harness::writeFile(file, threeEntries));
        recordKilledRun(db, file);
        if (changeFile)
            QVERIFY(harness::writeFile(file, threeEntries.left(threeEntries.indexOf('\n') + 1)));

        QVERIFY(prepareApplication({{"HISTORY_DB", db}, {"CONNECT_TO_STARS", "0"}}));
        {
            Body b;
            b.show();
            b.offerResume();
            QTRY_VERIFY(offerBox());
            QMessageBox *box = offerBox();
            QVERIFY2(box->text().startsWith(QStringLiteral("The run of %1 was interrupted at entry 2 (W02, stage ")
                                                    .arg(file)),
                     qPrintable(box->text()));
            QVERIFY2(box->text().endsWith(QLatin1String(". Resume it from the beginning of entry 2?")),
                     qPrintable(box->text()));
            answer(box, "LoadOnly");
            QCOMPARE(b.entryList()->size(), 3);
            QCOMPARE(b.findChild<QLineEdit *>(QStringLiteral("ScheduleFile"))->text(), file);
            QVERIFY(!b.session()->isRunning());
            QCOMPARE(b.hasUnsavedEdits(), changeFile);
            QCOMPARE(logText(b.logArea()).contains(QLatin1String("has changed since the run")), changeFile);

            // Asked again at the next start, until answered otherwise.
            b.offerResume();
            QTRY_VERIFY(offerBox());
            answer(offerBox(), "Ignore");
            QVERIFY(b.runRecord()->flush(10000));
        }
        QCOMPARE(scalar(db, QStringLiteral("SELECT outcome FROM runs")).toString(), QStringLiteral("abandoned"));
        Body again;
        QSignalSpy read(again.runRecord(), &RunRecord::newestRunRead);
        again.offerResume();
        QVERIFY(read.wait(10000));
        QCOMPARE(offerBox(), nullptr);
    }

    // The offer's answers, and the buttons pressed after Load only: Resume
    // goes on with the interrupted run from its entry and is recorded as
    // resuming it; Start runs the whole list as a new run and gives the old
    // one up. Nothing is recorded as run that did not run.
    void answers_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QVariant>("resumedFrom");
        QTest::addColumn<QString>("oldOutcome");
        QTest::addColumn<QString>("newEntries");
        const QStringList fromTwo = {"MoveSHolderTo 2", "Start", "MoveSHolderTo 3", "Start"};
        const QStringList all = {"MoveSHolderTo 1", "Start", "MoveSHolderTo 2", "Start", "MoveSHolderTo 3", "Start"};
        QTest::newRow("Resume in the offer") << "Resume" << QString() << fromTwo << QVariant(1) << "-" << "1,2";
        QTest::newRow("Load only, then Resume") << "LoadOnly" << "Resume" << fromTwo << QVariant(1) << "-" << "1,2";
        QTest::newRow("Load only, then Start")
            << "LoadOnly" << "Go" << all << QVariant() << "abandoned" << "0,1,2";
    }
    void answers()
    {
        QFETCH(QString, reply);
        QFETCH(QString, button);
        QFETCH(QStringList, sent);
        QFETCH(QVariant, resumedFrom);
        QFETCH(QString, oldOutcome);
        QFETCH(QString, newEntries);
        const QString db = fresh(QStringLiteral("history.sqlite"));
        const QString file = fresh(QStringLiteral("three.csv"));
        QVERIFY(harness::writeFile(file, threeEntries));
        recordKilledRun(db, file);

        harness::Server server;
        for (const char *node : {"Orvex", "Zoltrec"}) {
            QFile key(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys/%1.key").arg(QLatin1String(node)));
            QVERIFY(key.open(QIODevice::ReadOnly));
            QVERIFY(server.addKeys(QLatin1String(node), key.readAll()));
        }
        QVERIFY(server.start());
        const QString transcript = fresh(QStringLiteral("transcript.txt"));
        harness::Sim sim;
        QVERIFY(sim.start(server.port, server.keys.filePath(QStringLiteral("Zoltrec.key")),
                          {"--time-scale", "0", "--transcript", transcript}));
        QVERIFY(prepareApplication({{"HISTORY_DB", db},
                                    {"STARS_PORT", QString::number(server.port)},
                                    {"KEY_ON_STARS", server.keys.filePath(QStringLiteral("Orvex.key"))},
                                    {"CONNECT_TO_STARS", "1"}}));
        Body b;
        b.show();
        QList<bool> finishes;
        connect(b.exec(), &Exec::finished, &b, [&finishes](bool ok) { finishes << ok; }, Qt::QueuedConnection);
        b.offerResume();
        QTRY_VERIFY(offerBox());
        answer(offerBox(), qPrintable(reply));
        if (!button.isEmpty()) {
            QVERIFY(!b.session()->isRunning());
            QTRY_VERIFY(b.session()->notReadyReason().isEmpty());
            QPushButton *press = windowButton(&b, button);
            QVERIFY(press);
            press->click();
        }
        // A new run from the first entry asks for its set-up changes: OK to each.
        QElapsedTimer running;
        running.start();
        while (finishes.isEmpty() && running.elapsed() < 60000) {
            for (Prompt *p : b.prompter()->openPrompts()) {
                if (auto *ok = p->findChild<QPushButton *>(QStringLiteral("PromptOk")))
                    ok->click();
            }
            QTest::qWait(5);  // polls the prompts; the run goes on in the event loop meanwhile
        }
        QVERIFY(!finishes.isEmpty());
        QCOMPARE(finishes, QList<bool>{true});
        QVERIFY(b.runRecord()->flush(10000));
        QCOMPARE(movesAndStarts(transcript), sent);

        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM runs")).toInt(), 2);
        QCOMPARE(scalar(db, QStringLiteral("SELECT resumed_from FROM runs WHERE id = 2")).toInt(), resumedFrom.toInt());
        QCOMPARE(scalar(db, QStringLiteral("SELECT outcome FROM runs WHERE id = 2")).toString(),
                 QStringLiteral("finished"));
        const QVariant old = scalar(db, QStringLiteral("SELECT COALESCE(outcome, '-') FROM runs WHERE id = 1"));
        QCOMPARE(old.toString(), oldOutcome);
        QCOMPARE(scalar(db, QStringLiteral("SELECT group_concat(position) FROM (SELECT position FROM entries "
                                           "WHERE run_id = 2 AND outcome = 'finished' ORDER BY position)"))
                         .toString(),
                 newEntries);
        // The old run keeps what it did, and nothing more.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM entries WHERE run_id = 1 AND outcome = 'finished'"))
                         .toInt(),
                 1);
    }

    // A stored schedule is checked before it resumes: entries that were
    // not in the run are never made up, the entry to resume is found by
    // what it was, and the offer says what is wrong instead of running it.
    void storedScheduleChecked_data()
    {
        QTest::addColumn<QList<RecordedEntry>>("stored");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("loadable");
        const QList<QByteArray> lines = threeEntries.split('\n');
        const QStringList one = fieldsOf(lines.at(0)), two = fieldsOf(lines.at(1)), three = fieldsOf(lines.at(2));
        QTest::newRow("field lists []")
            << QList<RecordedEntry>{{0, true, {}}, {1, true, {}}, {2, true, {}}}
            << "Entry 1: no fields are stored" << false;
        QTest::newRow("a row stored twice")
            << QList<RecordedEntry>{{0, true, one}, {0, true, one}, {1, true, two}, {2, true, three}}
            << "Entry 1 is stored twice." << false;
        QTest::newRow("an entry missing")
            << QList<RecordedEntry>{{0, true, one}, {2, true, three}}
            << "Entry 2 is missing from the stored schedule." << false;
        QTest::newRow("another entry where the run was")
            << QList<RecordedEntry>{{0, true, one}, {1, true, one}, {2, true, three}}
            << "The interrupted entry 2 (W02) is not in the schedule as it was." << true;
    }
    void storedScheduleChecked()
    {
        QFETCH(QList<RecordedEntry>, stored);
        QFETCH(QString, problem);
        QFETCH(bool, loadable);
        const QString db = fresh(QStringLiteral("history.sqlite"));
        const QString file = fresh(QStringLiteral("three.csv"));
        QVERIFY(harness::writeFile(file, threeEntries));
        recordKilledRun(db, file, stored);
        QVERIFY(prepareApplication({{"HISTORY_DB", db}, {"CONNECT_TO_STARS", "0"}}));
        Body b;
        b.show();
        b.offerResume();
        QTRY_VERIFY(offerBox());
        QMessageBox *box = offerBox();
        QVERIFY2(box->text().contains(QLatin1String("cannot be resumed")), qPrintable(box->text()));
        QVERIFY2(box->text().contains(problem), qPrintable(box->text()));
        QVERIFY(!box->findChild<QPushButton *>(QStringLiteral("Resume"))->isVisible());
        QCOMPARE(box->findChild<QPushButton *>(QStringLiteral("LoadOnly"))->isVisible(), loadable);
        QVERIFY(logText(b.logArea()).contains(problem));
        // Nothing was loaded or run.
        QCOMPARE(b.entryList()->size(), 0);
        QVERIFY(!b.session()->isRunning());
        // Resume in the window has nothing to go on with either.
        windowButton(&b, QStringLiteral("Resume"))->click();
        QVERIFY(!b.session()->isRunning());
        QVERIFY(b.runRecord()->flush(10000));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM runs")).toInt(), 1);
    }

    // The list a Resume takes is what closing compares with, even where the
    // file has changed since the run: closing asks about nothing then.
    void resumedListCountsAsSaved()
    {
        const QString db = fresh(QStringLiteral("history.sqlite"));
        const QString file = fresh(QStringLiteral("three.csv"));
        QVERIFY(harness::writeFile(file, threeEntries));
        recordKilledRun(db, file);
        QVERIFY(harness::writeFile(file, threeEntries.left(threeEntries.indexOf('\n') + 1)));

        QVERIFY(prepareApplication({{"HISTORY_DB", db}, {"CONNECT_TO_STARS", "0"}}));
        Body b;
        b.show();
        b.offerResume();
        QTRY_VERIFY(offerBox());
        answer(offerBox(), "Resume");
        QCOMPARE(b.entryList()->size(), 3);
        QVERIFY(!b.session()->isRunning());
        QVERIFY(!b.hasUnsavedEdits());
        QSignalSpy closed(&b, &Body::closed);
        QVERIFY(b.close());
        QCOMPARE(closed.size(), 1);
        QVERIFY(!b.findChild<QMessageBox *>(QStringLiteral("UnsavedSchedule")));
    }

    // kill -9 of a Pravix in the middle of a scan: the next one offers the
    // run, and on Resume the measurement program gets the rest of the run
    // from the interrupted entry's beginning. No entry is lost, and only the
    // interrupted one is measured twice.
    void resumesAfterKill()
    {
        const QString db = fresh(QStringLiteral("history.sqlite"));
        const QString file = fresh(QStringLiteral("three.csv"));
        QVERIFY(harness::writeFile(file, threeEntries));

        // A rehearsal records into db; it and its server and simulator are
        // killed together while entry 2 scans.
        QProcess pravix;
        pravix.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pravix.setStandardOutputFile(QProcess::nullDevice());
        pravix.setWorkingDirectory(QStringLiteral(PRAVIX_SOURCE_DIR));
        pravix.setChildProcessModifier([] { ::setpgid(0, 0); });
        pravix.start(QStringLiteral(PRAVIX_APP_BINARY),
                     {"--rehearse", file, "--time-scale", "0.15", "--history", db, "-c", "examples/config.cfg"});
        QVERIFY(pravix.waitForStarted(10000));
        const QString inScan = QStringLiteral("SELECT COUNT(*) FROM stages s JOIN entries e ON s.entry_id = e.id "
                                              "WHERE e.position = 1 AND s.stage = %1")
                                       .arg(int(EntryStage::InMeas));
        QTRY_VERIFY_WITH_TIMEOUT(scalar(db, inScan).toInt() == 1 || pravix.state() == QProcess::NotRunning, 120000);
        QCOMPARE(pravix.state(), QProcess::Running);
        ::kill(-pid_t(pravix.processId()), SIGKILL);
        QVERIFY(pravix.waitForFinished(10000));
        QVERIFY(scalar(db, QStringLiteral("SELECT ended_at FROM runs")).isNull());

        // The next Pravix, with the beamline back.
        harness::Server server;
        for (const char *node : {"Orvex", "Zoltrec"}) {
            QFile key(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys/%1.key").arg(QLatin1String(node)));
            QVERIFY(key.open(QIODevice::ReadOnly));
            QVERIFY(server.addKeys(QLatin1String(node), key.readAll()));
        }
        QVERIFY(server.start());
        const QString transcript = fresh(QStringLiteral("transcript.txt"));
        harness::Sim sim;
        QVERIFY(sim.start(server.port, server.keys.filePath(QStringLiteral("Zoltrec.key")),
                          {"--time-scale", "0", "--transcript", transcript}));
        QVERIFY(prepareApplication({{"HISTORY_DB", db},
                                    {"STARS_PORT", QString::number(server.port)},
                                    {"KEY_ON_STARS", server.keys.filePath(QStringLiteral("Orvex.key"))},
                                    {"CONNECT_TO_STARS", "1"}}));
        QElapsedTimer sinceStart;
        sinceStart.start();
        Body b;
        b.show();
        QList<bool> finishes;
        connect(b.exec(), &Exec::finished, &b, [&finishes](bool ok) { finishes << ok; }, Qt::QueuedConnection);
        b.offerResume();
        QTRY_VERIFY(offerBox());
        qInfo("the resume offer shows %lld ms after the window is made", sinceStart.elapsed());
        QVERIFY2(offerBox()->text().contains(QLatin1String("interrupted at entry 2 (W02, stage ")),
                 qPrintable(offerBox()->text()));
        answer(offerBox(), "Resume");
        QVERIFY(b.findChild<QRadioButton *>(QStringLiteral("ResumeFromInit"))->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!finishes.isEmpty(), 60000);
        QCOMPARE(finishes, QList<bool>{true});
        QVERIFY(b.runRecord()->flush(10000));

        QCOMPARE(movesAndStarts(transcript), QStringList({"MoveSHolderTo 2", "Start", "MoveSHolderTo 3", "Start"}));

        // The old run: entry 1 finished, entry 2 cut off; the new one resumes it.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM runs")).toInt(), 2);
        QCOMPARE(scalar(db, QStringLiteral("SELECT resumed_from FROM runs WHERE id = 2")).toInt(), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT outcome FROM runs WHERE id = 2")).toString(),
                 QStringLiteral("finished"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT group_concat(position) FROM (SELECT position FROM entries "
                                           "WHERE run_id = 2 AND outcome = 'finished' ORDER BY position)"))
                         .toString(),
                 QStringLiteral("1,2"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM entries WHERE run_id = 1 AND position = 0 "
                                           "AND outcome = 'finished'"))
                         .toInt(),
                 1);
    }
};

QTEST_MAIN(tst_ResumeOffer)
#include "tst_resumeoffer.moc"
