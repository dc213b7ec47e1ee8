#include "toolharness.h"

#include <QRandomGenerator>
#include <QTest>

using harness::Node;
using harness::Server;

// The server sends challenge 7, so with three keys every node logs in with its second key.
class tst_StarsServer : public QObject
{
    Q_OBJECT

private:
    bool startServer(Server &server, const QStringList &extra = {})
    {
        return server.addKeys(QStringLiteral("Orvex"), "o0\no1\no2\n")
                && server.addKeys(QStringLiteral("Zoltrec"), "z0\nz1\nz2\n")
                && server.addKeys(QStringLiteral("Third"), "t0\nt1\nt2\n")
                && server.start(QStringList{QStringLiteral("--challenge"), QStringLiteral("7")} + extra);
    }

    static QByteArray keyOf(const QByteArray &name)
    {
        return name.left(1).toLower() + '1';
    }

    static bool logIn(Node &node, const Server &server, const QByteArray &name)
    {
        return node.login(server.port, name, keyOf(name)) == "System>" + name + " Ok:";
    }

    // Logs in as soon as the name is free again (the server notices a closed
    // connection a moment after the client closed it).
    static std::unique_ptr<Node> logInWhenFree(const Server &server, const QByteArray &name)
    {
        QDeadlineTimer deadline(5000);
        do {
            auto node = std::make_unique<Node>();
            if (logIn(*node, server, name))
                return node;
        } while (!deadline.hasExpired());
        return nullptr;
    }

private slots:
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
};

void tst_StarsServer::login_data()
{
    QTest::addColumn<QByteArray>("keyFile");
    QTest::addColumn<QByteArray>("loginLine");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray keys = "first\nsecond\nthird\n";
    QTest::addRow("key at challenge mod count") << keys << QByteArray("Orvex second") << QByteArray("System>Orvex Ok:");
    QTest::addRow("CR LF line") << keys << QByteArray("Orvex second\r") << QByteArray("System>Orvex Ok:");
    QTest::addRow("wrong key") << keys << QByteArray("Orvex first") << QByteArray("System>Orvex Er: Bad key.");
    QTest::addRow("key prefix") << keys << QByteArray("Orvex secon") << QByteArray("System>Orvex Er: Bad key.");
    QTest::addRow("no key at all") << keys << QByteArray("Orvex") << QByteArray("System>Orvex Er: Bad key.");
    QTest::addRow("blank line is an empty key") << QByteArray("first\n\nthird\n") << QByteArray("Orvex ")
                                                << QByteArray("System>Orvex Ok:");
    QTest::addRow("key white space simplified") << QByteArray("a\n  two \t words \nc") << QByteArray("Orvex two words")
                                                << QByteArray("System>Orvex Ok:");
    QTest::addRow("empty key file") << QByteArray() << QByteArray("Orvex ") << QByteArray("System>Orvex Er: Bad key.");
    QTest::addRow("unknown node") << keys << QByteArray("Nobody second") << QByteArray("System>Nobody Er: Unknown node.");
    QTest::addRow("name with path") << keys << QByteArray("../Orvex second") << QByteArray("System>../Orvex Er: Bad node name.");
    QTest::addRow("name with channel") << keys << QByteArray("Orvex.remote second")
                                       << QByteArray("System>Orvex.remote Er: Bad node name.");
    QTest::addRow("System is reserved") << keys << QByteArray("System second") << QByteArray("System>System Er: Reserved node name.");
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
    QVERIFY(server.addKeys(QStringLiteral("System"), keyFile));
    QVERIFY2(server.start({QStringLiteral("--challenge"), QStringLiteral("7")}), "stars-server did not start");

    Node node;
    QVERIFY(node.connectTo(server.port));
    QCOMPARE(node.next(), QByteArray("7"));
    node.send(loginLine + '\n');
    QCOMPARE(node.next(), reply);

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
    QCOMPARE(second.login(server.port, "Orvex", "o1"), QByteArray("System>Orvex Er: Already connected."));
    QVERIFY(second.waitClosed());

    // The first connection keeps its name, and the name is free again once it leaves.
    first.send("Orvex>System listnodes\n");
    QCOMPARE(first.next(), QByteArray("System>Orvex @listnodes Orvex"));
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

    QVERIFY(server.addKeys(QStringLiteral("Orvex"), "n0\nnew1\nn2\n"));
    Node old;
    QCOMPARE(old.login(server.port, "Orvex", "o1"), QByteArray("System>Orvex Er: Bad key."));
    Node fresh;
    QCOMPARE(fresh.login(server.port, "Orvex", "new1"), QByteArray("System>Orvex Ok:"));
}

void tst_StarsServer::routing_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("delivered");

    QTest::addRow("plain receiver") << QByteArray("Orvex>Zoltrec Hello") << QByteArray("Orvex>Zoltrec Hello");
    QTest::addRow("receiver channel") << QByteArray("Orvex>Zoltrec.remote SelectAtom 29")
                                      << QByteArray("Orvex>Zoltrec.remote SelectAtom 29");
    QTest::addRow("sender channel") << QByteArray("Orvex.ch>Zoltrec @GetBlockNum 4")
                                    << QByteArray("Orvex.ch>Zoltrec @GetBlockNum 4");
    QTest::addRow("CR removed") << QByteArray("Orvex>Zoltrec a\rb\r") << QByteArray("Orvex>Zoltrec ab");
    QTest::addRow("quotes and blanks kept") << QByteArray("Orvex>Zoltrec.remote MoveSHolderTo  \"A 1\" ")
                                            << QByteArray("Orvex>Zoltrec.remote MoveSHolderTo  \"A 1\" ");
    QTest::addRow("bytes that are not UTF-8") << QByteArray("Orvex>Zoltrec x \xff\xfe\xc3")
                                              << QByteArray("Orvex>Zoltrec x \xff\xfe\xc3");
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
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");

    QTest::addRow("speaking as another node") << QByteArray("Zoltrec>Third Hello")
                                              << QByteArray("System>Orvex @Hello Er: Sender Zoltrec is not node Orvex.");
    QTest::addRow("another node's channel") << QByteArray("Zoltrec.remote>Third @GetBlockNum 3")
                                            << QByteArray("System>Orvex _Refused Er: Sender Zoltrec.remote is not node Orvex.");
    QTest::addRow("event as another node") << QByteArray("Zoltrec>System _EvEndMeas")
                                           << QByteArray("System>Orvex _Refused Er: Sender Zoltrec is not node Orvex.");
    QTest::addRow("name prefix is not the node") << QByteArray("Orvex2>Third Hello")
                                                 << QByteArray("System>Orvex @Hello Er: Sender Orvex2 is not node Orvex.");
    QTest::addRow("absent node") << QByteArray("Orvex>Nobody SelectAtom 29")
                                 << QByteArray("System>Orvex @SelectAtom Er: Node Nobody is not connected.");
    QTest::addRow("absent node from a channel") << QByteArray("Orvex.ch>Nobody.remote Start")
                                                << QByteArray("System>Orvex.ch @Start Er: Node Nobody is not connected.");
    QTest::addRow("answer to absent node") << QByteArray("Orvex>Nobody @GetBlockNum 4")
                                           << QByteArray("System>Orvex _Refused Er: Node Nobody is not connected.");
    QTest::addRow("no receiver") << QByteArray("Orvex Hello") << QByteArray("System>Orvex @Hello Er: No receiver in the header.");
    QTest::addRow("empty receiver") << QByteArray("Orvex> Hello") << QByteArray("System>Orvex @Hello Er: No receiver in the header.");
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
    zoltrec.send("Zoltrec>System flgon Orvex\n");
    QCOMPARE(zoltrec.next(), QByteArray("System>Zoltrec @flgon Ok:"));

    orvex.send(sent + '\n');
    QCOMPARE(orvex.next(), answer);

    // Nothing of the refused line reached anyone: the next lines they get are the markers.
    orvex.send("Orvex>Third marker\nOrvex>System _EvMarker\n");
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
    orvex.send("Orvex>System flgon Zoltrec\n");
    QCOMPARE(orvex.next(), QByteArray("System>Orvex @flgon Ok:"));

    auto zoltrec = std::make_unique<Node>();
    QVERIFY(logIn(*zoltrec, server, "Zoltrec"));
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex _Connected"));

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

    zoltrec.reset();
    QCOMPARE(orvex.next(), QByteArray("Zoltrec>Orvex _Disconnected"));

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

    const QByteArray longLine = "Orvex>Zoltrec " + QByteArray(100, 'x');
    QTest::addRow("logged in, no LF yet") << true << longLine << QByteArray("System>Orvex _Refused Er: Line too long.");
    QTest::addRow("logged in, whole line") << true << longLine + '\n' << QByteArray("System>Orvex _Refused Er: Line too long.");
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

    QVERIFY(server.running());
    QVERIFY2(logInWhenFree(server, "Orvex"), "the server must still accept logins");
}

void tst_StarsServer::garbage()
{
    Server server;
    QVERIFY(startServer(server));
    QRandomGenerator gen(12345);
    for (int round = 0; round < 20; ++round) {
        QByteArray junk(1 + gen.bounded(4000), Qt::Uninitialized);
        for (char &c : junk)
            c = char(gen.bounded(256));
        std::unique_ptr<Node> node;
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
    QVERIFY(server.running());
    const auto orvex = logInWhenFree(server, "Orvex");
    QVERIFY2(orvex, "the server must survive binary garbage");
    orvex->send("Orvex>System listnodes\n");
    QCOMPARE(orvex->next(), QByteArray("System>Orvex @listnodes Orvex"));
}

QTEST_GUILESS_MAIN(tst_StarsServer)
#include "tst_starsserver.moc"
