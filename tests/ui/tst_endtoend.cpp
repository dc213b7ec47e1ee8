#include "body.h"
#include "bodyfixture.h"
#include "exampletranscript.h"
#include "logarea.h"
#include "prompt.h"
#include "stars.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <memory>

namespace {

// A row's colour in a run, its texts dark on it.
QString rowStyle(const char *background)
{
    return QStringLiteral("* { background-color: %1; color: rgb(0, 0, 0); } *:disabled { color: rgb(72, 72, 72); }")
            .arg(QLatin1String(background));
}
// The run panel's indicators.
const QString onStyle = QStringLiteral("background-color: rgb(211, 255, 241);");
const QString offStyle = QStringLiteral("background-color: rgb(176, 192, 192);");
// The rows of entries done and failed.
const QString doneStyle = rowStyle("rgb(176, 192, 192)");
const QString pinkStyle = rowStyle("rgb(255, 192, 192)");

// A helper program started by the test, stopped (SIGTERM, then kill) when it
// goes out of scope.
struct Helper {
    QProcess process;
    QString out;

    ~Helper() { stop(); }

    bool start(const QString &program, const QStringList &args, const QString &waitFor)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!out.contains(waitFor) && t.elapsed() < 15000) {
            if (process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(200);
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
        }
        return out.contains(waitFor);
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

// The whole program against the real STARS server and the simulated
// measurement program: login, target tracking, a schedule run with its
// prompts, an error and resume, and the loss of either party.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    std::unique_ptr<Helper> server;
    std::unique_ptr<Helper> sim;
    quint16 port = 0;
    QString transcript;
    QList<bool> finishes;
    QStringList promptTexts;   // texts of the prompts acknowledged by runToEnd

    bool startServer(quint16 onPort = 0)
    {
        server = std::make_unique<Helper>();
        if (!server->start(QStringLiteral(STARS_SERVER_BINARY),
                           {"--host", "127.0.0.1", "--port", QString::number(onPort), "--keys",
                            QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys")},
                           QStringLiteral("listening on ")))
            return false;
        const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("listening on [^\\s]*:(\\d+)")).match(server->out);
        port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return port != 0;
    }

    bool startSim(const QStringList &extra = {})
    {
        sim = std::make_unique<Helper>();
        return sim->start(QStringLiteral(SIM_TARGET_BINARY),
                          QStringList{"--port", QString::number(port), "--key",
                                      QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys/Zoltrec.key"),
                                      "--time-scale", "0", "--transcript", transcript}
                                  + extra,
                          QStringLiteral("ready"));
    }

    // The main window as the program builds it, logged in to our server.
    std::unique_ptr<Body> makeBody(const QList<QStringList> &more = {})
    {
        prepareApplication(QList<QStringList>{{"STARS_PORT", QString::number(port)},
                                              {"KEY_ON_STARS", QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys/Orvex.key")},
                                              {"CONNECT_TO_STARS", "1"}}
                           + more);
        auto b = std::make_unique<Body>();
        finishes.clear();
        connect(b->exec(), &Exec::finished, b.get(), [this](bool ok) { finishes << ok; }, Qt::QueuedConnection);
        b->show();
        return b;
    }

    static QLabel *indicator(Body &b, const char *name)
    {
        return b.findChild<QLabel *>(QLatin1String(name));
    }

    // The commands the simulator received, each as its message text.
    QStringList received() const
    {
        QFile f(transcript);
        QStringList cmds;
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return cmds;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("R ")))
                continue;
            AMsg m;
            if (m.parse(line.mid(2)) && m.to == QLatin1String("Zoltrec.remote"))
                cmds << (m.msg + m.paramText).simplified();
        }
        return cmds;
    }

    // Waits for n open prompts and acknowledges them.
    static bool acknowledgePrompts(Body &b, int n)
    {
        if (!QTest::qWaitFor([&b, n] { return b.prompter()->openPrompts().size() == n; }, 15000))
            return false;
        for (Prompt *p : b.prompter()->openPrompts())
            QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("PromptOk")), Qt::LeftButton);
        return true;
    }

    // Acknowledges every prompt until the run ends; false on a time-out.
    bool runToEnd(Body &b, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (finishes.isEmpty() && t.elapsed() < timeoutMs) {
            const QList<Prompt *> open = b.prompter()->openPrompts();
            if (!open.isEmpty()) {
                if (auto *okButton = open.first()->findChild<QPushButton *>(QStringLiteral("PromptOk"))) {
                    promptTexts << open.first()->findChild<QLabel *>(QStringLiteral("PromptMsg"))->text();
                    QTest::mouseClick(okButton, Qt::LeftButton);
                }
            }
            QTest::qWait(5); // polls the prompts; the run goes on in the event loop meanwhile
        }
        return !finishes.isEmpty();
    }

    void load(Body &b, const QString &path)
    {
        b.findChild<QCheckBox *>(QStringLiteral("ClearOnLoad"))->setChecked(false);
        b.setSavingSchedule(false);
        b.scheduleFileSelected(path);
    }

    // Three entries: two standard Cu scans at different holders, then a
    // hand-made Fe step scan.
    QString smallSchedule()
    {
        const QString path = tmp.filePath(QStringLiteral("small.csv"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            f.write("1,S001,first,,Cu-0001.dat,Cu,K,Y,-,-,Quick,Trans,Standard,XAFS,,300,1,eV\n");
            f.write("2,S002,second,,Cu-0002.dat,Cu,K,N,-,-,Quick,Trans,Standard,XANES,,200,1,eV\n");
            f.write("3,S003,third,,Fe-0003.dat,Fe,K,-,-,-,Step,Fluo,Def. User,XAFS,,\"2,4\",2,eV,"
                    "6900,30,5,7050,40,2.5\n");
        }
        return path;
    }

    // Go, and "Yes" when the check asks (block files named relative to the
    // source tree are missing here: their entries send their own rows).
    void clickGo(Body &b)
    {
        QTest::mouseClick(b.findChild<QPushButton *>(QStringLiteral("Go")), Qt::LeftButton);
        confirmStartIfAsked(&b);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        if (!QFileInfo::exists(QStringLiteral(STARS_SERVER_BINARY)) || !QFileInfo::exists(QStringLiteral(SIM_TARGET_BINARY)))
            QSKIP("stars-server or sim-target is not built");
        QDir::setCurrent(tmp.path());
    }

    void init()
    {
        static int n = 0;
        transcript = tmp.filePath(QStringLiteral("transcript-%1.txt").arg(++n));
        promptTexts.clear();
        QVERIFY2(startServer(), "stars-server did not start");
    }

    void cleanup()
    {
        sim.reset();
        server.reset();
    }

    void wholeScheduleRuns()
    {
        QVERIFY2(startSim(), qPrintable(sim->out));
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        QCOMPARE(b->schedule().size(), 3);
        clickGo(*b);
        QVERIFY2(runToEnd(*b), "the run did not end");
        QCOMPARE(finishes, QList<bool>{true});
        QTRY_COMPARE(b->schedule().last()->styleSheet(), doneStyle);
        QCOMPARE(b->findChild<QLineEdit *>(QStringLiteral("CurrentNo"))->text(), QStringLiteral("-"));
        QCOMPARE(b->findChild<QLineEdit *>(QStringLiteral("StageName"))->text(), QStringLiteral("Not In Exec"));

        const QStringList expected = QStringList{
                // target found after login: remote mode and the configured line
                "RemoteOn", "SetMeasDarkTime 10",
                // 1: Cu K, standard XAFS, quick, dark always
                "SelectAtom 29", "SelectEdge 0", "SetCurrentEnergy 8.6789", "MoveSHolderTo 1",
                "SetXafsMode 1", "SelectXafsMeasMode 1", "SetXafsFileName Cu-0001.dat", "SetXafsMeasComment first",
                "SelectXafsMeasType 0", "GetBlockNum",
                "SetMeasTime 0 300", "SetMeasTime 1 300", "SetMeasTime 2 300", "SetMeasTime 3 300",
                "SetMeasDarkTime 10", "MeasDark", "SetMeasDarkMode 1", "Start",
                // 2: same edge and start, other holder; XANES, dark never
                "SelectAtom 29", "SelectEdge 0", "MoveSHolderTo 2",
                "SetXafsMode 1", "SelectXafsMeasMode 1", "SetXafsFileName Cu-0002.dat", "SetXafsMeasComment second",
                "SelectXafsMeasType 3", "GetBlockNum",
                "SetMeasTime 0 200", "SetMeasTime 1 200", "SetMeasTime 2 200",
                "SetMeasDarkMode 1", "Start",
                // 3: Fe K, two blocks typed by hand, step scan in fluorescence
                "SelectAtom 26", "SelectEdge 0", "SetCurrentEnergy 6.9", "MoveSHolderTo 3",
                "SetXafsMode 0", "SelectXafsMeasMode 3", "SetXafsFileName Fe-0003.dat", "SetXafsMeasComment third",
                "SetBlockUnit 0", "SetBlockNum 2", "SetBlock 0 6900 7050 0 2 30", "SetBlock 1 7050 7150 0 4 40",
                "SetXafsFileName Fe-0003.dat", "Start"};
        QTRY_COMPARE(received(), expected);

        // The run record holds the same run: its entries, their stages and
        // prompts, and the very commands the simulator received.
        QVERIFY(b->runRecord()->flush(5000));
        const QString dbPath = b->runRecord()->target().path();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dbPath);
            QVERIFY2(db.open(), qPrintable(dbPath));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT id, outcome, entry_count FROM runs ORDER BY id DESC LIMIT 1")));
            QVERIFY(q.next());
            const qint64 run = q.value(0).toLongLong();
            QCOMPARE(q.value(1).toString(), QStringLiteral("finished"));
            QVERIFY(q.exec(QStringLiteral("SELECT position, outcome FROM entries WHERE run_id = %1 ORDER BY id").arg(run)));
            QStringList entries;
            while (q.next())
                entries << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
            QCOMPARE(entries, QStringList({"0 finished", "1 finished", "2 finished"}));
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM stages s JOIN entries e ON s.entry_id = e.id "
                                          "WHERE e.run_id = %1").arg(run)));
            QVERIFY(q.next() && q.value(0).toInt() >= 3 * 5);   // stages that share a tick count once
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM prompts WHERE run_id = %1 "
                                          "AND acknowledged_at IS NOT NULL").arg(run)));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), promptTexts.size());
            QVERIFY(q.exec(QStringLiteral("SELECT line FROM transcript WHERE run_id = %1 AND direction = 'command' "
                                          "ORDER BY id").arg(run)));
            QStringList commands;
            while (q.next())
                commands << q.value(0).toString().section(QLatin1Char(' '), 1).simplified();
            // The start-up lines before the run are the window's, not the run's.
            QCOMPARE(commands, expected.mid(2));
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM transcript WHERE run_id = %1 AND direction = 'event' "
                                          "AND line LIKE '%EvEnd%'").arg(run)));
            QVERIFY(q.next() && q.value(0).toInt() >= 3);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    // The window tells a notification program of the prompts and of the end
    // of the run, with the event, the entry and the message as arguments.
    void windowRunNotifies()
    {
        const QString script = tmp.filePath(QStringLiteral("notify.sh"));
        const QString out = tmp.filePath(QStringLiteral("notified.txt"));
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"$0.txt\"\n");
            f.close();
            QVERIFY(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        QFile::remove(script + QStringLiteral(".txt"));
        QVERIFY2(startSim(), qPrintable(sim->out));
        auto b = makeBody({{"NOTIFY_CMD", script, script}});
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        QVERIFY2(runToEnd(*b), "the run did not end");
        auto lines = [&script] {
            QFile f(script + QStringLiteral(".txt"));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                               : QStringList();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!lines().filter(QStringLiteral("RunFinished|")).isEmpty(), 15000);
        QVERIFY2(lines().first().startsWith(QStringLiteral("PromptWaiting|1|")), qPrintable(lines().join('/')));
        Q_UNUSED(out)
    }

    // Closed in the middle of a run (as SIGTERM closes it): the log says
    // where the run was, so that it can be resumed by hand.
    void closeDuringRunSaysWhere()
    {
        QVERIFY2(startSim(), qPrintable(sim->out));
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        QTRY_COMPARE_WITH_TIMEOUT(b->prompter()->openPrompts().size(), 3, 15000);
        QVERIFY(b->closeNow());
        QVERIFY2(logText(b->logArea()).contains(QStringLiteral("The run was interrupted at entry 1, stage \"Initialize\"")),
                 qPrintable(logText(b->logArea())));
    }

    // Closing during a run asks first; No changes nothing, Yes ends the run
    // "interrupted" in the record, with the entry and the stage.
    void closeDuringRunAsks()
    {
        QVERIFY2(startSim(), qPrintable(sim->out));
        // A history of its own, whatever the shared test folder holds.
        const QString history = tmp.filePath(QStringLiteral("close.sqlite"));
        auto b = makeBody({{"HISTORY_DB", history}});
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        QTRY_COMPARE_WITH_TIMEOUT(b->prompter()->openPrompts().size(), 3, 15000);
        QSignalSpy closed(b.get(), &Body::closed);
        QVERIFY(!b->close());
        auto *box = b->findChild<QMessageBox *>(QStringLiteral("QuitDuringRun"));
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("A run is in progress (entry 1, stage Initialize). Stop it and quit?"));
        box->button(QMessageBox::No)->click();
        QVERIFY(b->isVisible());
        QVERIFY(b->runWatch()->isRunning());
        QCOMPARE(closed.size(), 0);

        QVERIFY(!b->close());
        box->button(QMessageBox::Yes)->click();
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!b->runWatch()->isRunning());
        QVERIFY(b->runRecord()->flush(5000));
        const QString dbPath = b->runRecord()->target().path();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dbPath);
            QVERIFY2(db.open(), qPrintable(dbPath));
            QSqlQuery q(db);
            // The test folder's history is shared: this schedule's newest run.
            QVERIFY(q.prepare(QStringLiteral("SELECT id, outcome FROM runs WHERE schedule_file = ? "
                                             "ORDER BY id DESC LIMIT 1")));
            q.addBindValue(b->findChild<QLineEdit *>(QStringLiteral("ScheduleFile"))->text());
            QVERIFY(q.exec());
            QVERIFY2(q.next(), qPrintable(dbPath));
            const qint64 run = q.value(0).toLongLong();
            QCOMPARE(q.value(1).toString(), QStringLiteral("interrupted"));
            QVERIFY(q.exec(QStringLiteral("SELECT position, outcome, error_text FROM entries WHERE run_id = %1").arg(run)));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            QCOMPARE(q.value(1).toString(), QStringLiteral("interrupted"));
            QCOMPARE(q.value(2).toString(), QStringLiteral("interrupted at stage \"Initialize\""));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    // Logged in, but the measurement program is not on the server: Start asks.
    void startWithoutTargetAsks()
    {
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(b->stars()->connectionState(), 2, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        auto *box = b->findChild<QMessageBox *>(QStringLiteral("StartWithoutConnection"));
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("The measurement program Zoltrec is not on the server. Start anyway?"));
        box->button(QMessageBox::No)->click();
        QVERIFY(!b->runWatch()->isRunning());
    }

    // Stop tells the measurement program nothing unless STOP_CMDS says what;
    // either way the resume choice moves to This(Begin).
    void stopCommands_data()
    {
        QTest::addColumn<QString>("stopCmd");
        QTest::addRow("none") << QString();
        QTest::addRow("one line") << QStringLiteral("AbortXafsMeas now");
    }

    void stopCommands()
    {
        QFETCH(QString, stopCmd);
        QVERIFY2(startSim({"--hang-move"}), qPrintable(sim->out));
        QList<QStringList> more;
        if (!stopCmd.isEmpty())
            more << QStringList{"STOP_CMDS", "Zoltrec.remote", "Zoltrec.remote " + stopCmd};
        auto b = makeBody(more);
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        QVERIFY2(acknowledgePrompts(*b, 3), "the first entry asks for three set-up changes");
        QTRY_VERIFY_WITH_TIMEOUT(received().contains(QStringLiteral("MoveSHolderTo 1")), 15000);
        const QStringList before = received();
        QTest::mouseClick(b->findChild<QPushButton *>(QStringLiteral("Stop")), Qt::LeftButton);
        QTRY_COMPARE(finishes, QList<bool>{true});
        QVERIFY(b->findChild<QRadioButton *>(QStringLiteral("ResumeFromInit"))->isChecked());
        const QString said = b->execCtrl()->form().StatusMsg->text();
        QVERIFY2(said.startsWith(QStringLiteral("Entry 1 was interrupted at stage Move Mono. and S. Holder: "
                                                "Resume measures it again from its beginning")),
                 qPrintable(said));
        if (stopCmd.isEmpty()) {
            QVERIFY2(said.endsWith(QStringLiteral("its scan goes on.")), qPrintable(said));
            QTest::qWait(300);   // proves that nothing more goes to the measurement program
            QCOMPARE(received(), before);
        } else {
            QVERIFY2(said.endsWith(QStringLiteral("The stop commands were sent to the measurement program.")),
                     qPrintable(said));
            QTRY_COMPARE(received(), before + QStringList{stopCmd});
        }
        // Not done: the entry keeps its own colour.
        QCOMPARE(b->schedule().at(0)->styleSheet(), QString());
    }

    void exampleScheduleRuns()
    {
        const QString example = QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv");
        if (!QFileInfo::exists(example))
            QSKIP("examples/schedule.csv is missing");
        QVERIFY2(startSim(), qPrintable(sim->out));
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, example);
        QVERIFY(!b->schedule().isEmpty());
        int checked = 0;
        for (ScheduleEdit *e : b->schedule())
            checked += e->ui.Exec->isChecked() ? 1 : 0;
        clickGo(*b);
        QVERIFY2(runToEnd(*b), "the run did not end");
        QCOMPARE(finishes, QList<bool>{true});
        QCOMPARE(checked, 6);
        // Every command of the example schedule, in order.
        const QStringList expected = exampleScheduleTranscript();
        QCOMPARE(received(), expected);
        // Three prompts for the first entry; then gases at every element
        // change and the mirror when the edge crosses 9000 eV (Zn, then Cu).
        QCOMPARE(promptTexts.size(), 10);
        QVERIFY2(promptTexts.first().contains("from Cu-K to Cu-K"), qPrintable(promptTexts.first()));
        QTRY_COMPARE(b->schedule().last()->styleSheet(), doneStyle);
        QTRY_COMPARE(b->findChild<QLineEdit *>(QStringLiteral("CurrentNo"))->text(), QStringLiteral("-"));
    }

    void errorStopsAndNextResumes()
    {
        QVERIFY2(startSim({"--fail-start", "2"}), qPrintable(sim->out));
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        QVERIFY2(runToEnd(*b), "the run did not stop");
        QCOMPARE(finishes, QList<bool>{false});
        QTRY_COMPARE(b->schedule().at(1)->styleSheet(), pinkStyle);
        // Done in this run: grey.
        QCOMPARE(b->schedule().at(0)->styleSheet(), doneStyle);
        QTRY_VERIFY(indicator(*b, "ErrMsg")->text().contains("simulated fault"));
        QCOMPARE(indicator(*b, "ErrStartingXafsMeas")->styleSheet(), onStyle);
        QVERIFY2(logText(b->logArea()).contains("EvErrStartXAFSMeas: Measurement could not be started"),
                 qPrintable(logText(b->logArea())));

        // The error cut the second entry off in its middle: the choice moves to
        // This(Begin), and the message line says why. "Next" skips it: the
        // third entry runs and the run ends well.
        QVERIFY(b->findChild<QRadioButton *>(QStringLiteral("ResumeFromInit"))->isChecked());
        const QString said = b->execCtrl()->form().StatusMsg->text();
        QVERIFY2(said.startsWith(QStringLiteral("Entry 2 was interrupted at stage ")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(": Resume measures it again from its beginning")), qPrintable(said));
        auto *progress = b->findChild<QProgressBar *>(QStringLiteral("RunProgress"));
        QCOMPARE(progress->text(), QStringLiteral("1 / 3"));
        b->findChild<QRadioButton *>(QStringLiteral("ResumeFromNext"))->setChecked(true);
        finishes.clear();
        QTest::mouseClick(b->findChild<QPushButton *>(QStringLiteral("Resume")), Qt::LeftButton);
        QVERIFY2(runToEnd(*b), "the resumed run did not end");
        QCOMPARE(finishes, QList<bool>{true});
        QTRY_COMPARE(b->schedule().at(2)->styleSheet(), doneStyle);
        QTRY_COMPARE(received().count(QStringLiteral("Start")), 3);
        QCOMPARE(received().last(), QStringLiteral("Start"));
        QVERIFY(received().contains(QStringLiteral("SetXafsFileName Fe-0003.dat")));
        // Over the Resume: entries done and counted as one run; the skipped
        // entry is not done.
        QCOMPARE(b->schedule().at(0)->styleSheet(), doneStyle);
        QTRY_COMPARE(progress->text(), QStringLiteral("2 / 3"));
        // The entry the error cut off, skipped with Next, was never measured.
        QTRY_VERIFY2(QRegularExpression(QStringLiteral("^Run finished at \\d\\d:\\d\\d: 2 measured, 1 failed \\(entry 2\\)$"))
                             .match(b->execCtrl()->form().StatusMsg->text())
                             .hasMatch(),
                     qPrintable(b->execCtrl()->form().StatusMsg->text()));
        QCOMPARE(b->session()->runSummary(), b->execCtrl()->form().StatusMsg->text());
    }

    void targetLostAndFound()
    {
        // The sample changer never stops: the run holds at the first entry.
        QVERIFY2(startSim({"--hang-move"}), qPrintable(sim->out));
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        QVERIFY2(acknowledgePrompts(*b, 3), "the first entry asks for three set-up changes");
        QTRY_VERIFY_WITH_TIMEOUT(received().contains(QStringLiteral("MoveSHolderTo 1")), 15000);

        sim->stop();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), offStyle, 15000);
        QVERIFY(finishes.isEmpty());

        QVERIFY2(startSim(), qPrintable(sim->out));
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        // Found again: remote mode and the start-up line once more, after the held move.
        QTRY_COMPARE(received().count(QStringLiteral("RemoteOn")), 2);
        const QStringList cmds = received();
        const qsizetype again = cmds.lastIndexOf(QStringLiteral("RemoteOn"));
        QVERIFY(again > cmds.indexOf(QStringLiteral("MoveSHolderTo 1")));
        QCOMPARE(cmds.value(again + 1), QStringLiteral("SetMeasDarkTime 10"));
        QTest::mouseClick(b->findChild<QPushButton *>(QStringLiteral("Stop")), Qt::LeftButton);
        QTRY_COMPARE(finishes, QList<bool>{true});
    }

    // Started with no server: the log says so at once in red, and so does
    // the message line; with STARS_RECONNECT_S the window keeps trying and
    // logs in by itself once the server is up.
    void noServerAtStartUp()
    {
        const quint16 freePort = port;
        server.reset();
        auto b = makeBody({{"STARS_RECONNECT_S", "0.2"}});
        const QString expected = QStringLiteral("Cannot reach the STARS server at 127.0.0.1:%1: ").arg(freePort);
        QTRY_VERIFY_WITH_TIMEOUT(b->execCtrl()->form().StatusMsg->text().startsWith(expected), 10000);
        QVERIFY2(b->execCtrl()->form().StatusMsg->text().endsWith(QStringLiteral("; trying again every 0.2 s")),
                 qPrintable(b->execCtrl()->form().StatusMsg->text()));
        auto *disp = b->logArea()->findChild<QPlainTextEdit *>(QStringLiteral("LogDisp"));
        QTextBlock said;
        for (QTextBlock t = disp->document()->begin(); t.isValid(); t = t.next()) {
            if (t.text().contains(expected))
                said = t;
        }
        QVERIFY2(said.isValid(), qPrintable(logText(b->logArea())));
        QCOMPARE(said.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));

        QVERIFY2(startServer(freePort), "the server did not start on its port");
        QTRY_COMPARE_WITH_TIMEOUT(b->stars()->connectionState(), 2, 15000);
        QTRY_VERIFY(!b->execCtrl()->form().StatusMsg->text().startsWith(expected));
        QCOMPARE(logText(b->logArea()).count(expected), 1);
    }

    void serverLostAndBack()
    {
        QVERIFY2(startSim(), qPrintable(sim->out));
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        load(*b, smallSchedule());
        clickGo(*b);
        // The three set-up prompts of the first entry stay unanswered: the run holds.
        QTRY_COMPARE_WITH_TIMEOUT(b->prompter()->openPrompts().size(), 3, 15000);
        QTRY_VERIFY(received().contains(QStringLiteral("SelectEdge 0")));

        const quint16 oldPort = port;
        server.reset();
        QTRY_COMPARE_WITH_TIMEOUT(b->stars()->connectionState(), 0, 15000);
        auto *status = b->stars()->findChild<QLabel *>(QStringLiteral("statusL"));
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("Disconnected"));
        QVERIFY(finishes.isEmpty());
        QCOMPARE(b->findChild<QLineEdit *>(QStringLiteral("CurrentNo"))->text(), QStringLiteral("1"));
        // The run says that it cannot hear the target: a red line, the
        // message line, and the target flag off.
        QTRY_VERIFY(logText(b->logArea()).contains(QStringLiteral("connection to the STARS server is lost during the run")));
        QTRY_COMPARE(indicator(*b, "TargetReady")->styleSheet(), offStyle);
        QVERIFY(b->execCtrl()->form().StatusMsg->text().contains(QStringLiteral("lost during the run")));

        // Back on the same port; the simulator finds it by itself, we by the button.
        QVERIFY2(startServer(oldPort), "the server did not come back on its port");
        QTest::mouseClick(b->stars()->findChild<QPushButton *>(QStringLiteral("connectB")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b->stars()->connectionState(), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(received().count(QStringLiteral("RemoteOn")), 2, 15000);

        // Stop, then run the entry again from its beginning; the prompts come again.
        QTest::mouseClick(b->findChild<QPushButton *>(QStringLiteral("Stop")), Qt::LeftButton);
        QTRY_COMPARE(finishes, QList<bool>{true});
        finishes.clear();
        b->findChild<QRadioButton *>(QStringLiteral("ResumeFromInit"))->setChecked(true);
        QTest::mouseClick(b->findChild<QPushButton *>(QStringLiteral("Resume")), Qt::LeftButton);
        QVERIFY2(runToEnd(*b), "the resumed run did not end");
        QCOMPARE(finishes, QList<bool>{true});
        QTRY_COMPARE(received().count(QStringLiteral("Start")), 3);
        QTRY_COMPARE(b->schedule().last()->styleSheet(), doneStyle);
    }
};

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
