/*
 * Tests the external notification command and the run-state publisher that produces its notices.
 * Notifier tests write small shell scripts into a temporary folder and set one as the command,
 * often with the call-log path as its first extra item. They then call notify, wait for the done
 * signal and read back what the script appended to the log. Failure tests check the single red log
 * line instead. Publisher tests drive RunStatePublisher through noticed* calls in the executor's
 * order and compare what the notice and sendEvent spies captured. init runs before every test
 * function and deletes the shared call log.
 */
#include "config.h"
#include "notifier.h"
#include "runstatepublisher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The notification command and the run-state tracking that feeds it.
class tst_Notifier : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandFromConfig_data();
    void commandFromConfig();
    void argumentsArriveAsGiven();
    void failures_data();
    void failures();
    void overrunIsKilled();
    void burstWaitsItsTurn();
    void publisherNotices_data();
    void publisherNotices();
    void publisherStartStopRace();

private:
    QString script(const QByteArray &body);
    QStringList calls() const;

    // One temporary folder serves every test function of this object and is removed with it;
    // scripts and the call log live there.
    QTemporaryDir dir;
    // Path of the file the scripts append to; it is rebuilt in init and read back by calls().
    QString callLog;
};

void tst_Notifier::init()
{
    // If the folder could not be made, init fails and Qt skips the test function that would
    // follow.
    QVERIFY(dir.isValid());
    callLog = dir.filePath(QStringLiteral("calls.txt"));
    // Removes the previous test's log, so calls() returns an empty list until a script writes
    // again.
    QFile::remove(callLog);
}

// An executable script in the test's folder.
QString tst_Notifier::script(const QByteArray &body)
{
    // The counter is static, so names stay unique across all test functions, e.g. "notify 1.sh"
    // and then "notify 2.sh". The space in each name means the command only runs if its path
    // reaches the program as one item.
    static int n = 0;
    const QString path = dir.filePath(QStringLiteral("notify %1.sh").arg(++n));
    QFile f(path);
    // On failure the empty path becomes the command's program, and the test then fails on its done
    // or log checks.
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("#!/bin/sh\n" + body);
    // Owner read, write and execute only; without the execute bit the command could not be
    // started.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList tst_Notifier::calls() const
{
    QFile f(callLog);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the last newline, so three written lines give
    // three items.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_Notifier::commandFromConfig_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("command");

    // Without a NOTIFY_CMD line the command is an empty list.
    QTest::addRow("none") << QStringList{} << QStringList{};
    QTest::addRow("program only") << QStringList{"NOTIFY_CMD /usr/bin/notify"} << QStringList{"/usr/bin/notify"};
    // The key is matched regardless of case. Double quotes keep blanks inside one item and are
    // dropped, and trailing blanks and the # comment are not taken as items.
    QTest::addRow("quoted items, trailing blanks")
            << QStringList{"notify_cmd \"/opt/my tools/notify\" --to \"beam line\"   # comment"}
            << QStringList{"/opt/my tools/notify", "--to", "beam line"};
    // A later line replaces the earlier command rather than adding to it.
    QTest::addRow("the last line counts") << QStringList{"NOTIFY_CMD a", "NOTIFY_CMD b c"} << QStringList{"b", "c"};
}

void tst_Notifier::commandFromConfig()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, command);
    // config() is shared across rows, so it is cleared first to keep lines from earlier rows from
    // leaking in.
    config().clear();
    config().readLines(lines);
    QCOMPARE(Notifier::commandFromConfig(), command);
}

void tst_Notifier::argumentsArriveAsGiven()
{
    // One line per call: every argument between bars.
    Notifier n;
    // The log path is the command's first item, so the script sees it as $1 and shifts it off. The
    // remaining arguments are notify's event, entry and message, each written followed by a bar,
    // and then a newline.
    n.setCommand({script("out=\"$1\"; shift; printf '%s|' \"$@\" >> \"$out\"; echo >> \"$out\"\n"), callLog});
    QSignalSpy done(&n, &Notifier::done);
    QSignalSpy log(&n, &Notifier::log);
    // Nothing of the message reaches a shell: quotes, $(), ; and * stay text.
    n.notify(QStringLiteral("PromptWaiting"), 3, QStringLiteral("Change \"gases\"; $(touch x) * `id`"));
    // QTRY_COMPARE keeps the event loop running, by default for up to five seconds, so that the
    // process's finish can arrive.
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(calls(), QStringList{"PromptWaiting|3|Change \"gases\"; $(touch x) * `id`|"});
    // The relative path checks the current folder: the $(touch x) in the message must not have
    // been run.
    QVERIFY(!QFile::exists(QStringLiteral("x")));
    // A successful command writes no log line.
    QCOMPARE(log.size(), 0);
}

void tst_Notifier::failures_data()
{
    QTest::addColumn<QByteArray>("body");     // empty: a program that does not exist
    QTest::addColumn<QString>("says");

    // An empty body stands for a program path in the folder that was never written.
    QTest::addRow("cannot start") << QByteArray() << "could not be started";
    QTest::addRow("exit code") << QByteArray("exit 3\n") << "failed with exit code 3.";
    // The script kills its own shell with SIGKILL, so the process crashes instead of exiting with
    // a code.
    QTest::addRow("killed by a signal") << QByteArray("kill -9 $$\n") << "ended abnormally.";
}

void tst_Notifier::failures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, says);
    Notifier n;
    const QString program = body.isEmpty() ? dir.filePath(QStringLiteral("no such program")) : script(body);
    n.setCommand({program});
    QSignalSpy done(&n, &Notifier::done);
    QSignalSpy log(&n, &Notifier::log);
    n.notify(QStringLiteral("RunError"), 2, QStringLiteral("stopped"));
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(log.size(), 1);
    const QString line = log.first().at(0).toString();
    // The log line names the program in brackets and then the event, before the reason.
    QVERIFY2(line.startsWith(QStringLiteral("Notification command [%1] for RunError ").arg(program)), qPrintable(line));
    QVERIFY2(line.contains(says), qPrintable(line));
    // The log signal's second argument is the colour; failures are red.
    QCOMPARE(log.first().at(1).value<QColor>(), QColor(Qt::red));
    // busy counts commands that are running or queued; a failed one must not stay counted.
    QCOMPARE(n.busy(), 0);
}

void tst_Notifier::overrunIsKilled()
{
    Notifier n;
    // The limit is in milliseconds; the message below shows 300 as "0.3 s".
    n.setTimeLimit(300);
    n.setCommand({script("sleep 30\n")});
    QSignalSpy done(&n, &Notifier::done);
    QSignalSpy log(&n, &Notifier::log);
    QElapsedTimer t;
    t.start();
    n.notify(QStringLiteral("RunFinished"), 6, QStringLiteral("The run finished."));
    // notify returns at once; the command runs on without anyone waiting.
    QVERIFY(t.elapsed() < 250);
    // The one command is still counted while it sleeps.
    QCOMPARE(n.busy(), 1);
    QTRY_COMPARE(done.size(), 1);
    // The limit is far below the script's 30 s sleep, so done can only come this soon if the
    // process was killed.
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().at(0).toString().contains("took longer than 0.3 s and was stopped"),
             qPrintable(log.first().at(0).toString()));
}

void tst_Notifier::burstWaitsItsTurn()
{
    Notifier n;
    // Here $1 is the log, $2 the event and $3 the entry number, so each run appends its entry
    // number after a 50 ms pause.
    n.setCommand({script("sleep 0.05; echo \"$3\" >> \"$1\"\n"), callLog});
    QSignalSpy done(&n, &Notifier::done);
    const int count = 12;
    for (int i = 1; i <= count; ++i)
        n.notify(QStringLiteral("PromptWaiting"), i, QString());
    // All twelve are counted at once: the one that is running and the ones still queued.
    QCOMPARE(n.busy(), count);
    // The timeout is longer than the default because twelve runs happen one after another, each
    // with a process start.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), count, 15000);
    // Each waited for the one before: they tell of the events in order.
    QStringList expected;
    for (int i = 1; i <= count; ++i)
        expected << QString::number(i);
    // Scripts running at the same time could append out of order; only a strict queue yields 1 to
    // 12.
    QCOMPARE(calls(), expected);
}

using Calls = QList<QStringList>;

namespace {

// Turns each captured emission into a list of strings and clears the spy, so a later call sees
// only new emissions.
Calls taken(QSignalSpy &spy)
{
    Calls out;
    for (const QList<QVariant> &args : std::as_const(spy)) {
        QStringList l;
        for (const QVariant &a : args)
            l << a.toString();
        out << l;
    }
    spy.clear();
    return out;
}

} // namespace

void tst_Notifier::publisherNotices_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("notice");   // the last one: event, entry, message
    QTest::addColumn<QString>("event");        // the last event on the wire

    // A finish with success and no stop request leaves the publisher Idle.
    QTest::addRow("finished") << "ok" << int(RunStatePublisher::State::Idle)
                              << QStringList{"RunFinished", "2", "The run finished."} << "RunFinished ok";
    // The stop request turns a successful finish into Stopped. The notice is RunStopped, while the
    // wire event is still RunFinished with "stopped".
    QTest::addRow("stopped by the operator") << "stop" << int(RunStatePublisher::State::Stopped)
                                             << QStringList{"RunStopped", "2", "The run was stopped."}
                                             << "RunFinished stopped";
    // An error event from the target before a failed finish becomes the notice's message and the
    // wire text; the remote error raised earlier does not.
    QTest::addRow("error event of the target")
            << "target" << int(RunStatePublisher::State::Error)
            << QStringList{"RunError", "2", "EvErrChangerMove: stuck"} << "RunFinished error EvErrChangerMove: stuck";
    // With only the remote error, a failed finish gives a generic message naming entry 2.
    QTest::addRow("refused by the executor")
            << "refused" << int(RunStatePublisher::State::Error)
            << QStringList{"RunError", "2", "The run stopped with an error at entry 2."}
            << "RunFinished error The run stopped with an error at entry 2.";
}

void tst_Notifier::publisherNotices()
{
    QFETCH(QString, how);
    QFETCH(int, state);
    QFETCH(QStringList, notice);
    QFETCH(QString, event);

    RunStatePublisher p;
    // Without this the publisher sends no events, as the quiet publisher in publisherStartStopRace
    // shows.
    p.setPublishing(true);
    QSignalSpy notices(&p, &RunStatePublisher::notice);
    QSignalSpy events(&p, &RunStatePublisher::sendEvent);
    // Set at UTC+9 with a half second. The state text and RunStarted print it to the second with a
    // +09:00 offset.
    p.setEstimatedEnd(QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15, 500), Qt::OffsetFromUTC, 9 * 3600));
    p.noticedRunStart(3);
    // Entry indexes are zero-based: 0 is shown as entry=1 and as "EntryStarted 1 3".
    p.noticedExecuting(0);
    // The notice turns the prompt's newline into a space, while the wire event carries the enum's
    // name instead of the text.
    p.noticedPrompt(QStringLiteral("ICGases Changing.\nThen Click Ok."), ChangeICGases);
    p.noticedPrompterStat(1);
    // The stage reads "Not In Exec" until noticedCurrentStage is called.
    QCOMPARE(p.runStateText(), QStringLiteral("running entry=1 count=3 prompts=1 end=2024-05-01T09:30:15+09:00 "
                                              "stage=Not In Exec"));
    p.noticedPrompterStat(0);
    p.noticedCurrentStage(QStringLiteral("In Meas."));
    p.noticedExecuting(1);
    // A remote error is shown, but it is not why a run stops.
    p.noticedError(QStringLiteral("EvErrRemote: SetXafsMode refused"));
    if (how == QLatin1String("target"))
        p.noticedError(QStringLiteral("EvErrChangerMove: stuck"));
    if (how == QLatin1String("stop"))
        p.noticedStopRequest();
    // Only "ok" and "stop" finish with success; the two error rows pass false.
    p.noticedFinished(how == QLatin1String("ok") || how == QLatin1String("stop"));

    QCOMPARE(int(p.state()), state);
    const Calls n = taken(notices);
    // Only the prompt and the final outcome make notices; entry starts and the remote error make
    // none.
    QCOMPARE(n.size(), 2);
    QCOMPARE(n.first(), QStringList({"PromptWaiting", "1", "ICGases Changing. Then Click Ok."}));
    QCOMPARE(n.last(), notice);
    const Calls e = taken(events);
    QStringList wire;
    for (const QStringList &c : e) {
        // Every event is sent with an empty first argument, which is the channel.
        QCOMPARE(c.first(), QString());   // no channel
        wire << c.last();
    }
    QCOMPARE(wire, QStringList({"RunStarted 3 2024-05-01T09:30:15+09:00", "EntryStarted 1 3",
                                "PromptWaiting 1 ChangeICGases", "EntryStarted 2 3", event}));
    // After the run the text keeps the last entry, entry 2, and shows no prompts waiting.
    QVERIFY(p.runStateText().startsWith(RunStatePublisher::stateName(RunStatePublisher::State(state))
                                        + QStringLiteral(" entry=2 count=3 prompts=0 ")));
}

void tst_Notifier::publisherStartStopRace()
{
    // Stop and Start pressed together: the Start reaches us while the stop's
    // finish is still on its way from the executor's thread.
    RunStatePublisher p;
    p.setPublishing(true);
    QSignalSpy events(&p, &RunStatePublisher::sendEvent);
    p.noticedRunStart(2);
    p.noticedExecuting(0);
    p.noticedStopRequest();
    // The second Start arrives before the first run's finish; the wire below shows its RunStarted
    // only after "RunFinished stopped".
    p.noticedRunStart(2);
    // This finish belongs to the first run, and the stop request makes it Stopped rather than
    // Idle.
    p.noticedFinished(true);
    QCOMPARE(p.state(), RunStatePublisher::State::Stopped);
    p.noticedExecuting(0);
    // The second run's first entry moves the state to Running.
    QCOMPARE(p.state(), RunStatePublisher::State::Running);
    p.noticedFinished(true);
    QStringList wire;
    for (const QStringList &c : taken(events))
        wire << c.last();
    // "-" stands where no estimated end was set.
    QCOMPARE(wire, QStringList({"RunStarted 2 -", "EntryStarted 1 2", "RunFinished stopped", "RunStarted 2 -",
                                "EntryStarted 1 2", "RunFinished ok"}));
    // Quiet unless asked.
    RunStatePublisher quiet;
    // This publisher never had setPublishing(true), so the same calls send nothing.
    QSignalSpy none(&quiet, &RunStatePublisher::sendEvent);
    quiet.noticedRunStart(1);
    quiet.noticedExecuting(0);
    quiet.noticedFinished(true);
    QCOMPARE(none.size(), 0);
}

QTEST_GUILESS_MAIN(tst_Notifier)
#include "tst_notifier.moc"
