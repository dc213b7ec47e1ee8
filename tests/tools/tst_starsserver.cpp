/*
 * Exercises the node-routing server as a separate process through the test harness, checking the
 * exact lines it sends back. Each test starts a Server with key files, connects Node or
 * floods::Raw clients, and logs them in. Logging in means reading the challenge line, sending
 * "name key" and getting "System>name Ok:" or an "Er:" reply. Routing tests then compare what a
 * receiving node reads. Flood tests run floods::Flood workers while the node "Good" pings through
 * floods::probe, and checkProbe turns the measured round trips and memory growth into pass or
 * fail.
 */
#include "floods.h"
#include "toolharness.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using harness::Node;
using harness::Server;

// The server sends challenge 7, so with three keys every node logs in with its second key.
class tst_StarsServer : public QObject
{
    Q_OBJECT

private:
    // How long a flood may take to reach its condition: far beyond what a
    // sanitized server on a busy machine needs.
    static constexpr int floodLimitMs = 120000;

    // Registers three nodes with three keys each, then starts the server with a fixed challenge
    // plus any extra arguments. The && chain stops at the first failing addKeys, so the server is
    // never started with an incomplete key set. With challenge 7 and three keys, 7 mod 3 = 1
    // selects index 1, the row "key at challenge mod count" in login_data.
    bool startServer(Server &server, const QStringList &extra = {})
    {
        return server.addKeys(QStringLiteral("Orvex"), "o0\no1\no2\n")
                && server.addKeys(QStringLiteral("Zoltrec"), "z0\nz1\nz2\n")
                && server.addKeys(QStringLiteral("Third"), "t0\nt1\nt2\n")
                && server.start(QStringList{QStringLiteral("--challenge"), QStringLiteral("7")} + extra);
    }

    // Builds the key at index 1 of the files written by startServer: the lowercased first letter
    // plus '1', e.g. "Zoltrec" gives "z1" and "Third" gives "t1".
    static QByteArray keyOf(const QByteArray &name)
    {
        return name.left(1).toLower() + '1';
    }

    static bool logIn(Node &node, const Server &server, const QByteArray &name)
    {
        // Succeeds only on the exact acceptance line; any "Er:" reply or other text counts as
        // failure.
        return node.login(server.port, name, keyOf(name)) == "System>" + name + " Ok:";
    }

    // Logs in as soon as the name is free again (the server notices a closed
    // connection a moment after the client closed it).
    static std::unique_ptr<Node> logInWhenFree(const Server &server, const QByteArray &name)
    {
        // Each try uses a fresh Node because a refused login closes its connection. The do-while
        // makes at least one try, and the function gives nullptr once 5 s have passed without
        // success.
        QDeadlineTimer deadline(5000);
        do {
            auto node = std::make_unique<Node>();
            if (logIn(*node, server, name))
                return node;
        } while (!deadline.hasExpired());
        return nullptr;
    }

    // A server logging to a file, with the keys of the flood nodes, and the
    // well-behaved node "Good" logged in.
    static bool startFloodServer(Server &server, floods::Raw &good, const QStringList &extra = {})
    {
        // The log goes into the key directory so that tests can read it back through server.log().
        server.logFile = server.keys.filePath(QStringLiteral("server.log"));
        // Every flood node gets a key file, so the floods reach the key check instead of being
        // refused as unknown.
        for (const floods::Node &n : floods::floodNodes()) {
            if (!server.addKeys(QString::fromLatin1(n.name), n.key + '\n'))
                return false;
        }
        // The good node logs in only after the server started, and only if it did; it is then
        // ready to act as the probe.
        return server.start(extra) && good.login(server.port, "Good", "good-key") == "System>Good Ok:";
    }

    // What one bad node may cost the others: no lost ping, a p99 round trip
    // under 20 ms and a bounded growth of the server's memory.
    static void checkProbe(const floods::Probe &p)
    {
        // Printed before the checks so that the numbers show even when a check fails.
        qInfo("good node: %lld pings, p50 %.2f ms, p99 %.2f ms; server memory +%.1f MiB", qlonglong(p.roundTripsMs.size()),
              p.percentile(0.5), p.percentile(0.99), p.growthMiB());
        QVERIFY2(p.lost == 0, "the good node lost a ping");
        // At least 20 pings are required so that the p99 rests on enough samples to mean
        // something.
        QVERIFY2(p.roundTripsMs.size() >= 20, qPrintable(QStringLiteral("only %1 pings").arg(p.roundTripsMs.size())));
        // The sanitizers slow every line down several times over, and most
        // while the server fills a node's output up to the cap; a node held up
        // by another would wait seconds, far above either limit.
        const double limitMs = floods::rssMeaningful ? 20.0 : 500.0;
        QVERIFY2(p.percentile(0.99) < limitMs,
                 qPrintable(QStringLiteral("p99 round trip %1 ms (p50 %2 ms)").arg(p.percentile(0.99)).arg(p.percentile(0.5))));
        if (floods::rssMeaningful)
            QVERIFY2(p.growthMiB() < 32.0, qPrintable(QStringLiteral("server grew by %1 MiB").arg(p.growthMiB())));
    }

private slots:
    // Each *_data slot supplies rows for the test slot of the same name through QTest's
    // data-driven mechanism.
    void login_data();
    void login();
    void alreadyConnected();
    void keyFileReadAtEachLogin();
    void routing_data();
    void routing();
    void refusedLines_data();
    void refusedLines();
    void listNodes();
    void reportsAndFanOut();
    void overlongLine_data();
    void overlongLine();
    void garbage();
    void unreadOutput_data();
    void unreadOutput();
    void logHygiene_data();
    void logHygiene();
    void logLimitedPerAddress();
    void logFlood();
    void loginFlood();
    void loginTimeout();
    void tooManyWaitingToLogIn();
    void goodLoginDuringLoginFloods();
};

void tst_StarsServer::login_data()
{
    // Each row gives the key file for Orvex, the line sent after the challenge and the one reply
    // expected.
    QTest::addColumn<QByteArray>("keyFile");
    QTest::addColumn<QByteArray>("loginLine");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray keys = "first\nsecond\nthird\n";
    // Index 1 of three keys is "second", which matches 7 mod 3.
    QTest::addRow("key at challenge mod count") << keys << QByteArray("Orvex second") << QByteArray("System>Orvex Ok:");
    // A trailing CR is stripped before the key is compared.
    QTest::addRow("CR LF line") << keys << QByteArray("Orvex second\r") << QByteArray("System>Orvex Ok:");
    QTest::addRow("wrong key") << keys << QByteArray("Orvex first") << QByteArray("System>Orvex Er: Bad key.");
    // Only a whole key matches; a prefix of the right key is refused.
    QTest::addRow("key prefix") << keys << QByteArray("Orvex secon") << QByteArray("System>Orvex Er: Bad key.");
    QTest::addRow("no key at all") << keys << QByteArray("Orvex") << QByteArray("System>Orvex Er: Bad key.");
    // The blank second line of the key file is an empty key at index 1, and "Orvex " supplies an
    // empty key, so this login is accepted.
    QTest::addRow("blank line is an empty key") << QByteArray("first\n\nthird\n") << QByteArray("Orvex ")
                                                << QByteArray("System>Orvex Ok:");
    // Runs of blanks and tabs in a key line are simplified to single spaces, with the ends
    // trimmed, before comparison.
    QTest::addRow("key white space simplified") << QByteArray("a\n  two \t words \nc") << QByteArray("Orvex two words")
                                                << QByteArray("System>Orvex Ok:");
    // With no lines at all there is no key at index 1, so even the empty key is refused.
    QTest::addRow("empty key file") << QByteArray() << QByteArray("Orvex ") << QByteArray("System>Orvex Er: Bad key.");
    QTest::addRow("unknown node") << keys << QByteArray("Nobody second") << QByteArray("System>Nobody Er: Unknown node.");
    // A name carrying '/' or '.' is refused as a bad name before any key lookup, and the reply
    // echoes the name as sent.
    QTest::addRow("name with path") << keys << QByteArray("../Orvex second") << QByteArray("System>../Orvex Er: Bad node name.");
    QTest::addRow("name with channel") << keys << QByteArray("Orvex.remote second")
                                       << QByteArray("System>Orvex.remote Er: Bad node name.");
    // Refused even though login() writes a key file for System, so the refusal comes from the name
    // alone.
    QTest::addRow("System is reserved") << keys << QByteArray("System second") << QByteArray("System>System Er: Reserved node name.");
    // Before login the reply's header carries the whole line that was sent, since there is no node
    // name yet.
    QTest::addRow("message before login") << keys << QByteArray("Orvex>System listnodes")
                                          << QByteArray("System>Orvex>System Er: Log in first.");
}

void tst_StarsServer::login()
{
    QFETCH(QByteArray, keyFile);
    QFETCH(QByteArray, loginLine);
    QFETCH(QByteArray, reply);

    Server server;
    QVERIFY(server.addKeys(QStringLiteral("Orvex"), keyFile));
    // The same key file is given to System so that the "System is reserved" row cannot fail for
    // lack of keys.
    QVERIFY(server.addKeys(QStringLiteral("System"), keyFile));
    QVERIFY2(server.start({QStringLiteral("--challenge"), QStringLiteral("7")}), "stars-server did not start");

    Node node;
    QVERIFY(node.connectTo(server.port));
    // The challenge line must be exactly the number set with --challenge.
    QCOMPARE(node.next(), QByteArray("7"));
    node.send(loginLine + '\n');
    QCOMPARE(node.next(), reply);

    // An accepted login must leave a working session, shown by a listnodes answer naming only
    // Orvex. A refused one must be followed by the server closing the connection.
    if (reply.contains(" Ok:")) {
        node.send("Orvex>System listnodes\n");
        QCOMPARE(node.next(), QByteArray("System>Orvex @listnodes Orvex"));
    } else {
        QVERIFY2(node.waitClosed(), "a refused login must close the connection");
    }
}

void tst_StarsServer::alreadyConnected()
{
    Server server;
    QVERIFY(startServer(server));
    Node first, second;
    QVERIFY(logIn(first, server, "Orvex"));
    // Even the right key is refused while the name is held by a live connection.
    QCOMPARE(second.login(server.port, "Orvex", "o1"), QByteArray("System>Orvex Er: Already connected."));
    QVERIFY(second.waitClosed());

    // The first connection keeps its name, and the name is free again once it leaves.
    first.send("Orvex>System listnodes\n");
    QCOMPARE(first.next(), QByteArray("System>Orvex @listnodes Orvex"));
    // Closing the first connection must free the name. logInWhenFree allows for the delay before
    // the server notices the close.
    first.socket.disconnectFromHost();
    QVERIFY(first.waitClosed());
    QVERIFY2(logInWhenFree(server, "Orvex"), "the name must be free after its connection closed");
}

void tst_StarsServer::keyFileReadAtEachLogin()
{
    Server server;
    QVERIFY(startServer(server));
    Node before;
    QVERIFY(logIn(before, server, "Orvex"));
    before.socket.disconnectFromHost();
    QVERIFY(before.waitClosed());

    // The key file is rewritten while the server runs. The old index-1 key "o1" is now refused and
    // "new1" accepted, which holds only if the file is read again at each login.
    QVERIFY(server.addKeys(QStringLiteral("Orvex"), "n0\nnew1\nn2\n"));
    Node old;
    QCOMPARE(old.login(server.port, "Orvex", "o1"), QByteArray("System>Orvex Er: Bad key."));
    Node fresh;
    QCOMPARE(fresh.login(server.port, "Orvex", "new1"), QByteArray("System>Orvex Ok:"));
}

void tst_StarsServer::routing_data()
{
    // Each row is the line Orvex sends and the exact line Zoltrec must receive.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("delivered");

    QTest::addRow("plain receiver") << QByteArray("Orvex>Zoltrec Hello") << QByteArray("Orvex>Zoltrec Hello");
    QTest::addRow("receiver channel") << QByteArray("Orvex>Zoltrec.remote SelectAtom 29")
                                      << QByteArray("Orvex>Zoltrec.remote SelectAtom 29");
    QTest::addRow("sender channel") << QByteArray("Orvex.ch>Zoltrec @GetBlockNum 4")
                                    << QByteArray("Orvex.ch>Zoltrec @GetBlockNum 4");
    // CRs are removed anywhere in the line, not only before the LF.
    QTest::addRow("CR removed") << QByteArray("Orvex>Zoltrec a\rb\r") << QByteArray("Orvex>Zoltrec ab");
    QTest::addRow("quotes and blanks kept") << QByteArray("Orvex>Zoltrec.remote MoveSHolderTo  \"A 1\" ")
                                            << QByteArray("Orvex>Zoltrec.remote MoveSHolderTo  \"A 1\" ");
    // Bytes are forwarded unchanged, with no text decoding or replacement.
    QTest::addRow("bytes that are not UTF-8") << QByteArray("Orvex>Zoltrec x \xff\xfe\xc3")
                                              << QByteArray("Orvex>Zoltrec x \xff\xfe\xc3");
    // A line with only a header and no body is still delivered.
    QTest::addRow("header only") << QByteArray("Orvex>Zoltrec") << QByteArray("Orvex>Zoltrec");
}

void tst_StarsServer::routing()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, delivered);

    Server server;
    QVERIFY(startServer(server));
    Node orvex, zoltrec;
    QVERIFY(logIn(orvex, server, "Orvex"));
    QVERIFY(logIn(zoltrec, server, "Zoltrec"));

    // An empty line before is ignored, and the line comes through in one piece when written in two.
    orvex.send("\n" + sent.left(5));
    orvex.send(sent.mid(5) + '\n');
    QCOMPARE(zoltrec.next(), delivered);
}

void tst_StarsServer::refusedLines_data()
{
    // Each row is a line Orvex sends and the single reply Orvex must get from System.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");

    // A command line is answered as "@" plus its first word. Lines that are themselves answers
    // ("@...") or events ("_...") get "_Refused" instead.
    QTest::addRow("speaking as another node") << QByteArray("Zoltrec>Third Hello")
                                              << QByteArray("System>Orvex @Hello Er: Sender Zoltrec is not node Orvex.");
    QTest::addRow("another node's channel") << QByteArray("Zoltrec.remote>Third @GetBlockNum 3")
                                            << QByteArray("System>Orvex _Refused Er: Sender Zoltrec.remote is not node Orvex.");
    QTest::addRow("event as another node") << QByteArray("Zoltrec>System _EvEndMeas")
                                           << QByteArray("System>Orvex _Refused Er: Sender Zoltrec is not node Orvex.");
    // The sender must equal the node name, not merely start with it.
    QTest::addRow("name prefix is not the node") << QByteArray("Orvex2>Third Hello")
                                                 << QByteArray("System>Orvex @Hello Er: Sender Orvex2 is not node Orvex.");
    QTest::addRow("absent node") << QByteArray("Orvex>Nobody SelectAtom 29")
                                 << QByteArray("System>Orvex @SelectAtom Er: Node Nobody is not connected.");
    // The reply goes to the sender as written, channel included, when the sender is the node
    // itself.
    QTest::addRow("absent node from a channel") << QByteArray("Orvex.ch>Nobody.remote Start")
                                                << QByteArray("System>Orvex.ch @Start Er: Node Nobody is not connected.");
    QTest::addRow("answer to absent node") << QByteArray("Orvex>Nobody @GetBlockNum 4")
                                           << QByteArray("System>Orvex _Refused Er: Node Nobody is not connected.");
    QTest::addRow("no receiver") << QByteArray("Orvex Hello") << QByteArray("System>Orvex @Hello Er: No receiver in the header.");
    QTest::addRow("empty receiver") << QByteArray("Orvex> Hello") << QByteArray("System>Orvex @Hello Er: No receiver in the header.");
    // Only the first word after the header names the command in the reply.
    QTest::addRow("unknown System command") << QByteArray("Orvex>System shutdown now")
                                            << QByteArray("System>Orvex @shutdown Er: Unknown command");
    QTest::addRow("flgon without node") << QByteArray("Orvex>System flgon")
                                        << QByteArray("System>Orvex @flgon Er: Node name missing.");
}

void tst_StarsServer::refusedLines()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);

    Server server;
    QVERIFY(startServer(server));
    Node orvex, zoltrec, third;
    QVERIFY(logIn(orvex, server, "Orvex"));
    QVERIFY(logIn(zoltrec, server, "Zoltrec"));
    QVERIFY(logIn(third, server, "Third"));
    // Zoltrec subscribes to Orvex's events so that the _EvMarker sent to System below is fanned
    // out to Zoltrec. The "Ok:" is read first so it cannot be confused with later lines.
    zoltrec.send("Zoltrec>System flgon Orvex\n");
    QCOMPARE(zoltrec.next(), QByteArray("System>Zoltrec @flgon Ok:"));

    orvex.send(sent + '\n');
    QCOMPARE(orvex.next(), answer);

    // Nothing of the refused line reached anyone: the next lines they get are the markers.
    orvex.send("Orvex>Third marker\nOrvex>System _EvMarker\n");
    // Had any part of the refused line been forwarded, it would arrive before these markers and
    // the comparisons would fail.
    QCOMPARE(third.next(), QByteArray("Orvex>Third marker"));
    QCOMPARE(zoltrec.next(), QByteArray("Orvex>Zoltrec _EvMarker"));
}

void tst_StarsServer::listNodes()
{
    Server server;
    QVERIFY(startServer(server));
    Node orvex, zoltrec, third;
    QVERIFY(logIn(orvex, server, "Orvex"));
    QVERIFY(logIn(zoltrec, server, "Zoltrec"));
    QVERIFY(logIn(third, server, "Third"));

    orvex.send("Orvex.ch>System listnodes\n");
    // Names appear in login order, and the answer goes to the channel that asked.
    QCOMPARE(orvex.next(), QByteArray("System>Orvex.ch @listnodes Orvex Zoltrec Third"));

    // Once the server has reported the departure, the list no longer names it.
    orvex.send("Orvex>System flgon Zoltrec\n");
    QCOMPARE(orvex.next(), QByteArray("System>Orvex @flgon Ok:"));
    zoltrec.socket.disconnectFromHost();
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex _Disconnected"));
    orvex.send("Orvex>System listnodes\n");
    QCOMPARE(orvex.next(), QByteArray("System>Orvex @listnodes Orvex Third"));
}

void tst_StarsServer::reportsAndFanOut()
{
    Server server;
    QVERIFY(startServer(server));
    Node orvex, third;
    QVERIFY(logIn(orvex, server, "Orvex"));
    QVERIFY(logIn(third, server, "Third"));
    // Subscribing to a name that is not connected is accepted, and the subscriber is told once
    // that node connects.
    orvex.send("Orvex>System flgon Zoltrec\n");
    QCOMPARE(orvex.next(), QByteArray("System>Orvex @flgon Ok:"));

    auto zoltrec = std::make_unique<Node>();
    QVERIFY(logIn(*zoltrec, server, "Zoltrec"));
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex _Connected"));

    // Events sent to System reach each subscriber with System replaced by the subscriber's name.
    // The sender channel and inner double blanks are kept, while the "@Hello" answer to System is
    // not forwarded, so Orvex's next lines are only the three events.
    zoltrec->send("Zoltrec>System _EvMovingCurTh 1\n"
                  "Zoltrec.remote>System _EvChangerMoving  0 x\n"
                  "Zoltrec>System @Hello ignored\n"
                  "Zoltrec>System _EvEndMeas\n");
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex _EvMovingCurTh 1"));
    QCOMPARE(orvex.next(), QByteArray("Zoltrec.remote>Orvex _EvChangerMoving  0 x"));
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex _EvEndMeas"));

    // Third never asked: the first line it sees is its own marker.
    third.send("Third>Third marker\n");
    QCOMPARE(third.next(), QByteArray("Third>Third marker"));

    // Destroying the node closes its connection, which subscribers are told of.
    zoltrec.reset();
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex _Disconnected"));

    // After flgoff no event from Zoltrec reaches Orvex. The marker arriving first shows that
    // _EvMovingCurTh 0 was not delivered and no _Connected was sent.
    orvex.send("Orvex>System flgoff Zoltrec\n");
    QCOMPARE(orvex.next(), QByteArray("System>Orvex @flgoff Ok:"));
    const auto again = logInWhenFree(server, "Zoltrec");
    QVERIFY(again);
    again->send("Zoltrec>System _EvMovingCurTh 0\nZoltrec>Orvex marker\n");
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex marker"));
}

void tst_StarsServer::overlongLine_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("refusal");

    // "Orvex>Zoltrec " is 14 bytes, so this line is 114 bytes, well over the 64 set with
    // --max-line.
    const QByteArray longLine = "Orvex>Zoltrec " + QByteArray(100, 'x');
    // Without a LF the server must refuse once its buffer passes the limit, not wait for the end
    // of the line.
    QTest::addRow("logged in, no LF yet") << true << longLine << QByteArray("System>Orvex _Refused Er: Line too long.");
    QTest::addRow("logged in, whole line") << true << longLine + '\n' << QByteArray("System>Orvex _Refused Er: Line too long.");
    // Before login the reply names the sender "?", since there is no node name yet.
    QTest::addRow("before login") << false << QByteArray(200, 'y') << QByteArray("System>? Er: Line too long.");
}

void tst_StarsServer::overlongLine()
{
    QFETCH(bool, loggedIn);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, refusal);

    Server server;
    QVERIFY(startServer(server, {QStringLiteral("--max-line"), QStringLiteral("64")}));
    Node zoltrec;
    QVERIFY(logIn(zoltrec, server, "Zoltrec"));

    Node node;
    if (loggedIn) {
        QVERIFY(logIn(node, server, "Orvex"));
        // A line of exactly the limit (CR not counted) still goes through.
        const QByteArray fits = "Orvex>Zoltrec " + QByteArray(64 - 14, 'f');
        node.send(fits + "\r\n");
        QCOMPARE(zoltrec.next(), fits);
    } else {
        QVERIFY(node.connectTo(server.port));
        QCOMPARE(node.next(), QByteArray("7"));
    }
    node.send(sent);
    QCOMPARE(node.next(), refusal);
    QVERIFY2(node.waitClosed(), "the connection must be closed after an overlong line");

    // The server stays up, and the name of the dropped connection becomes free again.
    QVERIFY(server.running());
    QVERIFY2(logInWhenFree(server, "Orvex"), "the server must still accept logins");
}

void tst_StarsServer::garbage()
{
    Server server;
    QVERIFY(startServer(server));
    // A fixed seed makes every run send the same junk.
    QRandomGenerator gen(12345);
    for (int round = 0; round < 20; ++round) {
        // Each round sends between 1 and 4000 random bytes.
        QByteArray junk(1 + gen.bounded(4000), Qt::Uninitialized);
        for (char &c : junk)
            c = char(gen.bounded(256));
        std::unique_ptr<Node> node;
        // Odd rounds log in first, so the junk hits the routing of a logged-in node as well as the
        // login parser. logInWhenFree waits until the previous round's Orvex connection is gone.
        if (round % 2) {
            node = logInWhenFree(server, "Orvex");
            QVERIFY(node);
        } else {
            node = std::make_unique<Node>();
            QVERIFY(node->connectTo(server.port));
        }
        node->send(junk);
        node->socket.disconnectFromHost();
        QVERIFY(node->waitClosed());
    }
    // After all rounds the server must still run and serve a normal session.
    QVERIFY(server.running());
    const auto orvex = logInWhenFree(server, "Orvex");
    QVERIFY2(orvex, "the server must survive binary garbage");
    orvex->send("Orvex>System listnodes\n");
    QCOMPARE(orvex->next(), QByteArray("System>Orvex @listnodes Orvex"));
}

void tst_StarsServer::unreadOutput_data()
{
    QTest::addColumn<bool>("listnodes");
    QTest::addColumn<QByteArray>("dropped");

    // Each row picks the flood kind and the node name expected in the server's log as dropped.
    QTest::addRow("node that never reads") << false << QByteArray("Slow");
    QTest::addRow("listnodes answers never read") << true << QByteArray("Flooder");
}

void tst_StarsServer::unreadOutput()
{
    QFETCH(bool, listnodes);
    QFETCH(QByteArray, dropped);

    Server server;
    floods::Raw good;
    QVERIFY2(startFloodServer(server, good), "stars-server did not start");
    // The server's process id lets the probe sample its resident memory.
    const qint64 pid = server.proc->processId();
    floods::Flood flood;
    // The port is copied so that the flood lambda captures a plain value instead of the server
    // object.
    const quint16 port = server.port;
    // A node that reads nothing holds its senders up for two seconds at most,
    // then it is dropped once its output reaches the cap. The flood goes on
    // until that happens, however long a slow (sanitized) server takes to
    // fill the cap, and for 3.5 s at least, so the good node's pings have a
    // while to show what the flood costs it.
    flood.start(floodLimitMs, [listnodes, port](floods::Flood &f) {
        if (listnodes)
            floods::listnodesFlood(f, port, 50'000'000);
        else
            floods::slowConsumer(f, port, 50'000'000);
        // The flood keeps going for at least 3.5 s, polling every 10 ms, so the probe has time to
        // measure.
        while (f.going() && f.elapsedMs() < 3500)
            ::usleep(10000);
    });
    // The memory reading taken just before probing is the baseline for the growth check.
    const floods::Probe p = floods::probe(good, "Good", pid, flood, floods::rssKiB(pid));
    flood.stop();
    checkProbe(p);

    // Waits up to 10 s for the drop to be logged, and shows the last 2000 bytes of the log on
    // failure.
    QTRY_VERIFY2_WITH_TIMEOUT(server.log().contains("dropped " + dropped + " at 127.0.0.1:"),
                              server.log().right(2000).constData(), 10000);
    // The dropped node's name is free again, and it may come back.
    floods::Raw back;
    QDeadlineTimer deadline(5000);
    QByteArray reply;
    do {
        // The flood keys follow the name, e.g. "Slow" logs in with "slow-key". Retries run for up
        // to 5 s while the server releases the name.
        reply = back.login(server.port, dropped, dropped.toLower() + "-key");
    } while (reply != "System>" + dropped + " Ok:" && !deadline.hasExpired());
    QCOMPARE(reply, "System>" + dropped + " Ok:");
}

void tst_StarsServer::logHygiene_data()
{
    QTest::addColumn<bool>("beforeLogin");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");

    const QList<std::pair<const char *, std::pair<QByteArray, QByteArray>>> names = {
        {"terminal escape and bell", {"Ev\x1b[31mil\x07", "Ev\\x1b[31mil\\x07"}},
        {"DEL and backslash", {"a\\b\x7f", "a\\\\b\\x7f"}},
        {"cut after 64 characters", {QByteArray(100, 'A'), QByteArray(64, 'A') + "\xe2\x80\xa6"}},
        {"a character is not a byte", {QByteArray("\xc3\xa9").repeated(70), QByteArray("\xc3\xa9").repeated(64) + "\xe2\x80\xa6"}},
        {"bytes that are not UTF-8", {"x\xff\xc3(\xed\xa0\x80", "x\\xff\\xc3(\\xed\\xa0\\x80"}},
        {"direction override", {"a\xe2\x80\xae" "b", "a\\u202eb"}},
    };
    // Every name is tried twice: refused as a login name, and refused as the claimed sender of a
    // logged-in node.
    for (const auto &row : names) {
        QTest::addRow("%s, login name", row.first) << true << row.second.first << row.second.second;
        QTest::addRow("%s, sender", row.first) << false << row.second.first << row.second.second;
    }
}

void tst_StarsServer::logHygiene()
{
    QFETCH(bool, beforeLogin);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);

    Server server;
    // Set before startServer so that the server is started with the log file.
    server.logFile = server.keys.filePath(QStringLiteral("server.log"));
    QVERIFY(startServer(server));
    Node node;
    if (beforeLogin) {
        QVERIFY(node.connectTo(server.port));
        QCOMPARE(node.next(), QByteArray("7"));
        node.send(name + " key\n");
        // Only the refusal's prefix is checked; the reason varies with the name.
        QVERIFY2(node.next().startsWith("System>" + name + " Er: "), "the name must be refused");
    } else {
        QVERIFY(logIn(node, server, "Orvex"));
        node.send(name + ">Third Hello\n");
        QCOMPARE(node.next(), "System>Orvex @Hello Er: Sender " + name + " is not node Orvex.");
    }
    // The server is stopped before the log is read, so the whole log is there.
    QVERIFY(server.stop());
    // A refused login is logged with the sender's address; a spoofed sender is logged as "claiming
    // to be" and the name, followed by a newline, which shows the name was not cut further.
    const QByteArray expected = beforeLogin ? "refused " + shown + " from 127.0.0.1:" : "claiming to be " + shown + '\n';
    QVERIFY2(server.log().contains(expected), server.log().constData());
}

void tst_StarsServer::logLimitedPerAddress()
{
    Server server;
    server.logFile = server.keys.filePath(QStringLiteral("server.log"));
    QVERIFY(startServer(server));
    Node orvex;
    QVERIFY(logIn(orvex, server, "Orvex"));
    // All 200 spoofed lines go in a single write.
    orvex.send(QByteArray("Zoltrec>Third Hello\n").repeated(200));
    // Reading all 200 replies makes sure every line was handled before the server is stopped.
    for (int i = 0; i < 200; ++i)
        QCOMPARE(orvex.next(), QByteArray("System>Orvex @Hello Er: Sender Zoltrec is not node Orvex."));
    QVERIFY(server.stop());

    // One line, then how many more there were (written at the latest when the server stops).
    const QByteArray log = server.log();
    // Only the first refusal from the address gets its own line; the other 199 are summarized in
    // one count.
    QCOMPARE(log.count("claiming to be Zoltrec"), 1);
    QVERIFY2(log.contains("199 more refusals from 127.0.0.1 not logged"), log.constData());
}

void tst_StarsServer::logFlood()
{
    Server server;
    floods::Raw good;
    QVERIFY2(startFloodServer(server, good), "stars-server did not start");
    const qint64 pid = server.proc->processId();
    // The log size before the floods, so that only growth during the floods is measured.
    const qint64 logBefore = server.log().size();
    const quint16 port = server.port;
    floods::Flood names, spoofs;
    // The spoofing node sends its 20,000 lines however long that takes, and
    // the good node pings for 2 s at least.
    names.start(floodLimitMs, [port](floods::Flood &f) { floods::longNameFlood(f, port, 100'000); });
    spoofs.start(floodLimitMs, [port](floods::Flood &f) {
        floods::spoofFlood(f, port, 20'000);
        while (f.going() && f.elapsedMs() < 2000)
            ::usleep(10000);
    });
    // The probe runs for as long as the spoofing flood, the one with a minimum duration.
    const floods::Probe p = floods::probe(good, "Good", pid, spoofs, floods::rssKiB(pid));
    names.stop();
    spoofs.stop();
    checkProbe(p);
    // Confirms the spoofing flood really sent all its lines, so the log bounds below were put
    // under load.
    QVERIFY2(spoofs.count >= 20'000, qPrintable(QStringLiteral("only %1 spoofed lines").arg(spoofs.count.load())));
    QVERIFY(server.stop());

    const QByteArray log = server.log();
    // However many names and lines were sent, the log may grow by less than 16 KiB.
    QVERIFY2(log.size() - logBefore < 16 * 1024, qPrintable(QStringLiteral("the log grew by %1 bytes for %2 names and %3 lines")
                                                                  .arg(log.size() - logBefore).arg(names.count.load()).arg(spoofs.count.load())));
    for (const QByteArray &line : log.split('\n')) {
        // Splitting on LF removes the line ends, so any byte below 0x20 or DEL left in a line came
        // from the input.
        QVERIFY2(line.size() < 400, line.left(200).constData());
        for (const char c : line)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control byte reached the log");
    }
    QVERIFY2(log.contains("more refusals from 127.0.0.1 not logged"), log.constData());
}

void tst_StarsServer::loginFlood()
{
    Server server;
    floods::Raw good;
    QVERIFY2(startFloodServer(server, good), "stars-server did not start");
    const qint64 pid = server.proc->processId();
    const quint16 port = server.port;
    floods::Flood flood;
    // The flood is limited to 2 s, which the bounds on flood.count below depend on.
    flood.start(2000, [port](floods::Flood &f) { floods::loginFlood(f, port, 100'000); });
    const floods::Probe p = floods::probe(good, "Good", pid, flood, floods::rssKiB(pid));
    flood.stop();
    checkProbe(p);
    // 100 ms after the first refusal, doubling: seven tries take over 3 s.
    QVERIFY2(flood.count >= 3 && flood.count <= 7, qPrintable(QStringLiteral("%1 wrong keys tried in 2 s").arg(flood.count.load())));

    // The right key still gets in (after the current delay), and resets the delay.
    floods::Raw target;
    // A generous 10 s allowance, since the right key waits out the delay the flood earned.
    QCOMPARE(target.login(port, "Target", "target-key", 10000), QByteArray("System>Target Ok:"));
    QElapsedTimer clock;
    clock.start();
    floods::Raw wrong;
    // The name is now held, so even the right key is refused, without delay.
    QCOMPARE(wrong.login(port, "Target", "target-key"), QByteArray("System>Target Er: Already connected."));
    floods::Raw again;
    QCOMPARE(again.login(port, "Target", "nope"), QByteArray("System>Target Er: Bad key."));
    // The success reset the delay, so the first refusal afterwards comes at once.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("first refusal after a success took %1 ms").arg(clock.elapsed())));
    clock.restart();
    floods::Raw third;
    QCOMPARE(third.login(port, "Target", "nope"), QByteArray("System>Target Er: Bad key."));
    // The refusal after that waits about 100 ms again; 90 ms leaves slack for timing.
    QVERIFY2(clock.elapsed() >= 90, qPrintable(QStringLiteral("second refusal came after %1 ms").arg(clock.elapsed())));
}

void tst_StarsServer::loginTimeout()
{
    Server server;
    // Connections not logged in within 0.5 s are closed.
    QVERIFY(startServer(server, {QStringLiteral("--login-timeout"), QStringLiteral("0.5")}));
    Node orvex;
    QVERIFY(logIn(orvex, server, "Orvex"));

    QElapsedTimer clock;
    clock.start();
    Node silent, slowLoris;
    QVERIFY(silent.connectTo(server.port));
    QVERIFY(slowLoris.connectTo(server.port));
    QCOMPARE(silent.next(), QByteArray("7"));
    QCOMPARE(slowLoris.next(), QByteArray("7"));
    // One byte of a login line every 50 ms never makes a login.
    QByteArray line;
    // Sends one byte every 50 ms for up to 60 bytes, about 3 s, and stops as soon as the server
    // closes the connection.
    for (int i = 0; i < 60 && slowLoris.socket.state() == QAbstractSocket::ConnectedState; ++i) {
        slowLoris.send("O");
        slowLoris.readLine(line, 50);
    }
    // A trickle of bytes must not extend the timeout; the refusal ends up in line.
    QCOMPARE(line, QByteArray("System>? Er: Login timed out."));
    QVERIFY(slowLoris.waitClosed());
    QCOMPARE(silent.next(), QByteArray("System>? Er: Login timed out."));
    QVERIFY(silent.waitClosed());
    // The lower bound follows from the 0.5 s timeout with slack; the upper bound shows the timeout
    // is enforced promptly.
    QVERIFY2(clock.elapsed() >= 450 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

    // A logged-in node may stay idle as long as it likes.
    orvex.send("Orvex>System listnodes\n");
    QCOMPARE(orvex.next(), QByteArray("System>Orvex @listnodes Orvex"));
}

void tst_StarsServer::tooManyWaitingToLogIn()
{
    Server server;
    QVERIFY(startServer(server));
    std::vector<std::unique_ptr<Node>> waiting;
    // 32 connections that read the challenge and then stay silent.
    for (int i = 0; i < 32; ++i) {
        waiting.push_back(std::make_unique<Node>());
        QVERIFY(waiting.back()->connectTo(server.port));
        QCOMPARE(waiting.back()->next(), QByteArray("7"));
    }
    // One more makes the oldest go, and a node with the right key gets in.
    Node newest;
    // The 33rd connection is still served, and logs in with the right key.
    QCOMPARE(newest.login(server.port, "Orvex", "o1"), QByteArray("System>Orvex Ok:"));
    // The oldest waiting connection is the one told to go and then closed.
    QCOMPARE(waiting.front()->next(), QByteArray("System>? Er: Too many connections waiting to log in."));
    QVERIFY(waiting.front()->waitClosed());

    // The others still wait, and may log in.
    waiting.at(1)->send("Zoltrec z1\n");
    QCOMPARE(waiting.at(1)->next(), QByteArray("System>Zoltrec Ok:"));
}

void tst_StarsServer::goodLoginDuringLoginFloods()
{
    Server server;
    floods::Raw good;
    // Eight more nodes, each with a key the floods below will get wrong.
    for (int i = 0; i < 8; ++i)
        QVERIFY(server.addKeys(QStringLiteral("Bad%1").arg(i), "bad-key\n"));
    QVERIFY2(startFloodServer(server, good), "stars-server did not start");
    const quint16 port = server.port;

    // A node hammering with a wrong key, and eight misconfigured ones.
    floods::Flood hammer;
    // One flood hammers the node Target, and each Bad node gets its own flood.
    hammer.start(floodLimitMs, [port](floods::Flood &f) { floods::loginFlood(f, port, 1'000'000, "Target"); });
    std::vector<std::unique_ptr<floods::Flood>> bad;
    for (int i = 0; i < 8; ++i) {
        bad.push_back(std::make_unique<floods::Flood>());
        const QByteArray name = "Bad" + QByteArray::number(i);
        bad.back()->start(floodLimitMs, [port, name](floods::Flood &f) { floods::loginFlood(f, port, 1'000'000, name); });
    }
    // Every one of them is held back by now.
    auto heldBack = [&] {
        // True once every flood has had at least three refusals, i.e. each has started earning a
        // delay.
        bool all = hammer.count >= 3;
        for (const auto &f : bad)
            all = all && f->count >= 3;
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heldBack(), floodLimitMs);
    // 32 connections that never log in, from the same address, on top.
    std::vector<std::unique_ptr<floods::Raw>> idle;
    // Each idle connection reads its challenge and then stays silent.
    for (int i = 0; i < 32; ++i) {
        idle.push_back(std::make_unique<floods::Raw>());
        QByteArray challenge;
        QVERIFY(idle.back()->open(port) && idle.back()->readLine(challenge));
    }

    // Each good login answers at once, not after any delay earned by the others.
    QList<double> ms;
    // Nodes from the flood key set, logged in with their right keys, each timed from connect to
    // acceptance.
    const QList<floods::Node> goodNodes = {{"Sender", "sender-key"}, {"Slow", "slow-key"}, {"Flooder", "flooder-key"},
                                           {"Evil", "evil-key"}};
    std::vector<std::unique_ptr<floods::Raw>> in;
    for (const floods::Node &n : goodNodes) {
        in.push_back(std::make_unique<floods::Raw>());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(in.back()->login(port, n.name, n.key), "System>" + n.name + " Ok:");
        // nsecsElapsed gives sub-millisecond resolution for fast logins.
        ms.append(double(clock.nsecsElapsed()) / 1e6);
    }
    hammer.stop();
    for (const auto &f : bad)
        f->stop();
    // Sorting puts the fastest first and the slowest last for the report and the check.
    std::sort(ms.begin(), ms.end());
    qInfo("good logins during the floods: fastest %.2f ms, slowest %.2f ms", ms.first(), ms.last());
    // The refusals' delay runs to seconds; a good login waits on none of it.
    // (Far above the 50 ms the benchmark shows, for the sanitizers' sake.)
    QVERIFY2(ms.last() < 1000, qPrintable(QStringLiteral("a good login took %1 ms").arg(ms.last())));
    // The oldest idle connections went to make room.
    QVERIFY2(idle.front()->closedWithin(5000), "the oldest idle connection must be closed");
}

// Runs the test without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_StarsServer)
#include "tst_starsserver.moc"
