/*
 * Starts a real stars-server and the sim-ring program through the harness, logs in a raw node
 * named Watcher that subscribes with flgon to Ring, and checks what Ring publishes and answers.
 * Each test builds its own Bench, so every case gets a fresh server process, key directory, port
 * and ring process, all ended by the harness destructors when the Bench leaves scope. setUp fixes
 * the order: key files, server, Watcher login, flgon, then the ring, so Watcher sees _Connected
 * and every value after it. nextValue and nextAnswer split Watcher's single stream of lines into
 * published values and everything else. badArguments runs the program alone and reads only its
 * exit code and standard error.
 */
#include "toolharness.h"

#include <QElapsedTimer>
#include <QTest>

using harness::Node;
using harness::Server;
using harness::Sim;

// The simulated ring current against the real stars-server: a raw node
// "Watcher" calls flgon for it and talks to it.
class tst_SimRing : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the watcher's socket closes and the ring process
    // is killed before the server process and its key directory go away.
    struct Bench {
        Server server;
        Sim ring;
        Node watcher;
    };

    // The server, the watcher (flgon Ring before the ring logs in, so it sees
    // every value) and the ring with the extra arguments.
    static bool setUp(Bench &b, const QStringList &ringArgs)
    {
        // Must be set before start(), which launches whatever program names; left alone, Sim would
        // start sim-target instead.
        b.ring.program = harness::ringPath();
        // Both key files are written before the server starts. The server takes port 0, a free
        // port, and start() reads the real one back from its "listening on" line.
        if (!b.server.addKeys(QStringLiteral("Ring"), "r0\nr1\n") || !b.server.addKeys(QStringLiteral("Watcher"), "w\n")
                || !b.server.start())
            return false;
        // login answers the challenge with the name and "w", the only line of Watcher's key file,
        // and returns the server's first reply; any other reply fails setup.
        if (b.watcher.login(b.server.port, "Watcher", "w") != "System>Watcher Ok:")
            return false;
        // Subscribing before the ring starts is what lets Watcher see the ring's _Connected event
        // and its first value.
        b.watcher.send("Watcher>System flgon Ring\n");
        // The three steps run in this order, and any failure stops the rest: the flgon answer,
        // then the ring's "ready" line on its standard output, then _Connected as Watcher's next
        // line.
        return b.watcher.next() == "System>Watcher @flgon Ok:"
                && b.ring.start(b.server.port, b.server.keys.filePath(QStringLiteral("Ring.key")), ringArgs)
                && b.watcher.next() == "Ring>Watcher _Connected";
    }

    // The next value the ring published, or -1 when something else or nothing came.
    static double nextValue(Node &n, int ms = 10000)
    {
        // Waits longer than nextAnswer's 5 s by default, since a value comes only once per
        // simulated second.
        const QByteArray line = n.next(ms);
        const QByteArray prefix = "Ring>Watcher _ChangedValue ";
        bool ok = false;
        // "Ring>Watcher _ChangedValue 250.12" gives 250.12. "<nothing>" after a timeout, an
        // answer, or the prefix followed by text that is not a number all give -1, which lies
        // outside every range the tests accept, so a missing value fails the check.
        const double v = line.startsWith(prefix) ? line.mid(prefix.size()).toDouble(&ok) : -1;
        return ok ? v : -1;
    }

    // The next line that is not a published value.
    static QByteArray nextAnswer(Node &n)
    {
        // The ring publishes on its own timer, so values can come before the answer; they are
        // skipped here.
        QByteArray line;
        do {
            // When nothing comes for 5 s, next() returns "<nothing>", which ends the loop, so a
            // silent ring fails the comparison instead of hanging.
            line = n.next();
        } while (line.startsWith("Ring>Watcher _ChangedValue "));
        return line;
    }

private slots:
    void valuesOnceASecond();
    void commands_data();
    void commands();
    void dumpFallsAndReturns();
    void badArguments_data();
    void badArguments();
};

// Ten published values at time scale 0.05, each near the given current of 250 mA, spaced at least
// 90 % of one scaled second apart.
void tst_SimRing::valuesOnceASecond()
{
    const double scale = 0.05;
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QString::number(scale), QStringLiteral("--current"),
                       QStringLiteral("250")}),
             "server or ring did not start");
    QElapsedTimer clock;
    const int count = 10;
    // The clock starts at the first value, not at setup, so the time the ring takes to log in is
    // not counted; ten values give nine intervals.
    for (int i = 0; i < count; ++i) {
        const double v = nextValue(b.watcher);
        if (i == 0)
            clock.start();
        // The nominal current with a drift of a few tenths of a mA.
        QVERIFY2(v > 249.5 && v < 250.5, qPrintable(QString::number(v)));
    }
    // One value per simulated second, never faster (a precise timer may fire a millisecond early).
    const double perValueMs = double(clock.elapsed()) / (count - 1);
    qInfo("one value every %.1f ms at time scale %g", perValueMs, scale);
    // At scale 0.05 one simulated second is 50 ms, so the mean interval must be at least 0.05 ×
    // 1000 × 0.9 = 45 ms.
    QVERIFY2(perValueMs >= scale * 1000 * 0.9, qPrintable(QString::number(perValueMs)));
}

// Each row is a command line from Watcher and the exact answer line expected; no --current is
// given, so GetValue rows expect a value starting with 400.
void tst_SimRing::commands_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer"); // a trailing "*" takes any rest

    QTest::addRow("GetValue") << QByteArray("Watcher>Ring GetValue") << QByteArray("Ring>Watcher @GetValue 400.*");
    // Both channel suffixes are kept in the answer, with sender and receiver swapped.
    QTest::addRow("GetValue on a channel") << QByteArray("Watcher.ch>Ring.x GetValue")
                                           << QByteArray("Ring.x>Watcher.ch @GetValue 400.*");
    QTest::addRow("Hello") << QByteArray("Watcher>Ring Hello")
                           << QByteArray("Ring>Watcher @Hello Hello, this is the simulated ring current.");
    QTest::addRow("Help") << QByteArray("Watcher>Ring Help") << QByteArray("Ring>Watcher @Help GetValue Hello Help");
    // A parameter on GetValue is refused, not ignored.
    QTest::addRow("GetValue with a parameter") << QByteArray("Watcher>Ring GetValue now")
                                               << QByteArray("Ring>Watcher @GetValue Er: No parameter expected");
    QTest::addRow("unknown command") << QByteArray("Watcher>Ring SetValue 0")
                                     << QByteArray("Ring>Watcher @SetValue Er: Unknown Command");
}

void tst_SimRing::commands()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    Bench b;
    // At scale 0.1 values come every 100 ms, so nextAnswer has to skip them before the answer
    // arrives.
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0.1")}), "server or ring did not start");
    // An answer and an event sent to it are not answered: the next answer is the command's.
    b.watcher.send("Watcher>Ring @GetValue 1\nWatcher>Ring _ChangedValue 2\n" + sent + '\n');
    const QByteArray got = nextAnswer(b.watcher);
    // For "Ring>Watcher @GetValue 400.*" the received line must start with the text before the
    // star and be longer than the whole pattern, so at least two characters follow "400.":
    // "400.12" passes, "400.1" does not.
    if (answer.endsWith('*'))
        QVERIFY2(got.startsWith(answer.chopped(1)) && got.size() > answer.size(), got.constData());
    else
        QCOMPARE(got, answer);
}

// With --dump-at 4 and --down-for 3, the published current drops below 1 mA for three simulated
// seconds and comes back above 399 mA.
void tst_SimRing::dumpFallsAndReturns()
{
    Bench b;
    QVERIFY2(setUp(b, {QStringLiteral("--time-scale"), QStringLiteral("0.05"), QStringLiteral("--dump-at"),
                       QStringLiteral("4"), QStringLiteral("--down-for"), QStringLiteral("3")}),
             "server or ring did not start");
    // Simulated seconds 1 to 3 with the beam, 4 to 6 without, then the beam again.
    QList<double> values;
    for (int i = 0; i < 8; ++i)
        values.append(nextValue(b.watcher));
    // All eight values go into every failure message, so one bad value can be seen among its
    // neighbours.
    QString shown;
    for (const double v : values)
        shown += QString::number(v) + QLatin1Char(' ');
    for (int i = 0; i < 8; ++i) {
        // Index i is simulated second i + 1, so i = 3, 4 and 5 are seconds 4 to 6, the ones
        // without beam.
        const bool down = i >= 3 && i < 6;
        QVERIFY2(down ? (values.at(i) >= 0 && values.at(i) < 1) : values.at(i) > 399, qPrintable(shown));
    }
    // GetValue says the beam is back too.
    b.watcher.send("Watcher>Ring GetValue\n");
    const QByteArray got = nextAnswer(b.watcher);
    // 23 is the length of "Ring>Watcher @GetValue ", so mid(23) is the value alone.
    QVERIFY2(got.startsWith("Ring>Watcher @GetValue ") && got.mid(23).toDouble() > 399, got.constData());
}

// Each row holds the arguments and the text the program must print after "sim-ring: " before
// ending with exit code 2.
void tst_SimRing::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");

    QTest::addRow("no key") << QStringList() << QByteArray("--key FILE is required");
    QTest::addRow("negative time scale") << QStringList{QStringLiteral("--time-scale"), QStringLiteral("-1")}
                                         << QByteArray("bad --time-scale -1");
    QTest::addRow("dump time not a number") << QStringList{QStringLiteral("--dump-at"), QStringLiteral("3,soon")}
                                            << QByteArray("bad --dump-at soon");
    QTest::addRow("dump of no length") << QStringList{QStringLiteral("--dump-at"), QStringLiteral("3"),
                                                      QStringLiteral("--down-for"), QStringLiteral("0")}
                                       << QByteArray("bad --down-for 0");
    QTest::addRow("length without a dump") << QStringList{QStringLiteral("--down-for"), QStringLiteral("5")}
                                           << QByteArray("--down-for goes with --dump-at");
    QTest::addRow("current not a number") << QStringList{QStringLiteral("--current"), QStringLiteral("nan")}
                                          << QByteArray("bad --current nan");
    QTest::addRow("reserved name") << QStringList{QStringLiteral("--name"), QStringLiteral("System")}
                                   << QByteArray("bad node name System");
}

void tst_SimRing::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("Ring.key"));
    QVERIFY(harness::writeFile(key, "r\n"));
    // Only the rows about --key itself run without a key; every other row gets a readable key
    // file, so the row's own argument is the only one at fault.
    if (!message.startsWith("--key"))
        args << QStringLiteral("--key") << key;
    QProcess p;
    // The port goes after the row's arguments; operator<< changes args in place before it is
    // passed.
    p.start(harness::ringPath(), args << QStringLiteral("--port") << QStringLiteral("1"));
    QVERIFY(p.waitForFinished(10000));
    // Exit code 2 is required for every refused argument, not just any failure.
    QCOMPARE(p.exitCode(), 2);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("sim-ring: " + message), err.constData());
}

QTEST_GUILESS_MAIN(tst_SimRing)
#include "tst_simring.moc"
