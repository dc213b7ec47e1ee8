/*
 * Drives the Stars widget and its StarsClient through whole sessions: login by challenge and key
 * file, built-in answers, other messages passed on as signals, sends, busy events, disconnection
 * and retries. One group runs the real stars-server through ServerProcess, with a RawNode called
 * Zoltrec as a second peer; these tests skip when the binary is absent. The other group uses
 * FakeServer, which records what the client writes and lets the test script the server's lines. A
 * login goes challenge line, key line from the client, then a server line that must start with the
 * acceptance prefix.
 */
#include "stars.h"
#include "starstestutil.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

// QColor must be a metatype so the colour argument of log can be read back from a QSignalSpy.
Q_DECLARE_METATYPE(QColor)

class tst_Stars : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Against the real server.
    void loginThroughServer_data();
    void loginThroughServer();
    void keyFileReadAgainAtEachLogin();
    void builtInAnswers_data();
    void builtInAnswers();
    void otherMessagesPassedOn_data();
    void otherMessagesPassedOn();
    void sendsReachThePeer_data();
    void sendsReachThePeer();
    void disconnectButtonAndServerLoss();
    void unreachableSaidOnceThenRetried();

    // Against a scripted server, for what the real one never says.
    void oddChallenges_data();
    void oddChallenges();
    void noKeyNothingSent_data();
    void noKeyNothingSent();
    void unfitKeyFileRefused_data();
    void unfitKeyFileRefused();
    void acceptancePrefix_data();
    void acceptancePrefix();
    void severalLinesInOneSegment();
    void refusalDropsBufferedLines();
    void busyEvents();
    void sendsRefusedWhileNotConnected();
    void sendsRefusedWhileConnecting();
    void portOutOfRange();
    void destructionClosesTheConnection();

private:
    void requireServer();
    // Starts the server with Orvex and Zoltrec keys; the client reads clientKeys.
    void startServer(const QByteArray &serverKeys, const QByteArray &clientKeys,
                     const QStringList &extra = {QStringLiteral("--challenge"), QStringLiteral("7")});
    void setUpClient(Stars &stars, quint16 port);
    void loginClient(Stars &stars);
    void loginRawZoltrec();
    // Server, this client logged in as Orvex and a raw node Zoltrec beside it.
    void clientAndZoltrec(Stars &stars);
    // Scripted server: accept, send the challenge and wait for the key line.
    void fakeLogin(Stars &stars, FakeServer &fake, const QByteArray &challenge);

    // These members outlive a single test function; init resets them so nothing carries over into
    // the next test.
    QScopedPointer<QTemporaryDir> dir;
    QScopedPointer<ServerProcess> server;
    QScopedPointer<RawNode> zoltrec;
    QString clientKeyFile;
};

namespace {

// Three keys, so the client sends key number challenge modulo 3: challenge 7 selects bravo-key-1
// and challenge 8 selects charlie-key-2.
const QByteArray threeKeys = "alpha-key-0\nbravo-key-1\ncharlie-key-2\n";
const QStringList zoltrecKeys{QStringLiteral("zk0"), QStringLiteral("zk1")};

// Collects the first argument of every caught signal as text, in emission order.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

void tst_Stars::initTestCase()
{
    qRegisterMetaType<QColor>();
}

void tst_Stars::init()
{
    // The old server and raw node are dropped before the directory holding their key files is
    // replaced.
    server.reset();
    zoltrec.reset();
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("keys")));
    clientKeyFile = dir->filePath(QStringLiteral("Orvex.key"));
}

void tst_Stars::requireServer()
{
    if (!QFileInfo(serverBinary()).isExecutable())
        QSKIP(qPrintable(QStringLiteral("stars-server not built at %1").arg(serverBinary())));
}

void tst_Stars::startServer(const QByteArray &serverKeys, const QByteArray &clientKeys,
                            const QStringList &extra)
{
    const QString keyDir = dir->filePath(QStringLiteral("keys"));
    QVERIFY(writeTextFile(keyDir + QStringLiteral("/Orvex.key"), serverKeys));
    // Zoltrec's file lists zk0 and zk1, one per line, the same keys loginRawZoltrec offers.
    QVERIFY(writeTextFile(keyDir + QStringLiteral("/Zoltrec.key"), zoltrecKeys.join(QLatin1Char('\n')).toLatin1() + '\n'));
    QVERIFY(writeTextFile(clientKeyFile, clientKeys));
    server.reset(new ServerProcess);
    // extra goes to the server's command line; the default fixes the challenge at 7.
    QVERIFY2(server->start(keyDir, extra), "stars-server did not start");
}

void tst_Stars::setUpClient(Stars &stars, quint16 port)
{
    stars.setHost(QStringLiteral("127.0.0.1"));
    stars.setPort(QString::number(port));
    stars.setNodeName(QStringLiteral("Orvex"));
    stars.setKeyFile(clientKeyFile);
}

void tst_Stars::loginClient(Stars &stars)
{
    setUpClient(stars, server->port);
    QSignalSpy ready(&stars, &Stars::starsIsReady);
    stars.connectToStars();
    // Waits up to 5 s for starsIsReady, which marks an accepted login.
    QVERIFY2(ready.wait(5000), "login not accepted");
    QVERIFY(stars.isConnected());
}

void tst_Stars::loginRawZoltrec()
{
    zoltrec.reset(new RawNode);
    QVERIFY2(zoltrec->login(server->port, "Zoltrec", zoltrecKeys), "raw node login failed");
}

void tst_Stars::clientAndZoltrec(Stars &stars)
{
    startServer(threeKeys, threeKeys);
    // A failing QVERIFY inside a helper returns only from that helper, so each step checks
    // currentTestFailed before going on.
    if (QTest::currentTestFailed())
        return;
    loginClient(stars);
    if (QTest::currentTestFailed())
        return;
    loginRawZoltrec();
}

void tst_Stars::fakeLogin(Stars &stars, FakeServer &fake, const QByteArray &challenge)
{
    QVERIFY(fake.listen());
    setUpClient(stars, fake.port());
    stars.connectToStars();
    // Spins the event loop until the client's connection is accepted and peer is set; only then
    // can the challenge be written.
    QTRY_VERIFY(fake.peer);
    fake.peer->write(challenge);
}

// ---- real server ----

void tst_Stars::loginThroughServer_data()
{
    QTest::addColumn<QByteArray>("serverKeys");
    QTest::addColumn<QByteArray>("clientKeys");
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("index");

    // Key index = challenge mod key count: 7 mod 3 = 1, 0 mod 3 = 0.
    QTest::addRow("challenge 7 of three keys selects key 1") << threeKeys << threeKeys << "7" << true << 1;
    QTest::addRow("challenge 0") << threeKeys << threeKeys << "0" << true << 0;
    // A blank line still counts as a key, so 8 mod 3 = 2 picks the third line.
    QTest::addRow("blank line in the middle is a key")
            << QByteArray("alpha-key-0\n\ncharlie-key-2\n") << QByteArray("alpha-key-0\n\ncharlie-key-2\n")
            << "8" << true << 2;
    // The client sends its key line trimmed and simplified, so the blanks and tab shrink to single
    // spaces and it matches the server's copy.
    QTest::addRow("key line trimmed and simplified")
            << QByteArray("alpha key 0\n") << QByteArray("  alpha \t key   0  \n") << "5" << true << 0;
    // The selected key differs from the server's, so the login ends in starsIsNotReady; index 1 is
    // still logged.
    QTest::addRow("wrong key refused") << threeKeys << QByteArray("alpha-key-0\nwrong-key\ncharlie-key-2\n")
                                       << "7" << false << 1;
}

void tst_Stars::loginThroughServer()
{
    requireServer();
    QFETCH(QByteArray, serverKeys);
    QFETCH(QByteArray, clientKeys);
    QFETCH(QString, challenge);
    QFETCH(bool, accepted);
    QFETCH(int, index);

    startServer(serverKeys, clientKeys, {QStringLiteral("--challenge"), challenge});
    if (QTest::currentTestFailed())
        return;
    Stars stars;
    setUpClient(stars, server->port);
    QSignalSpy ready(&stars, &Stars::starsIsReady);
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);
    QSignalSpy log(&stars, &Stars::log);
    stars.connectToStars();

    if (accepted) {
        QVERIFY2(ready.wait(5000), "the server did not accept the key");
        QCOMPARE(stars.connectionState(), 2);
        QCOMPARE(stars.findChild<QLabel *>(QStringLiteral("statusL"))->text(), QStringLiteral("Connected"));
    } else {
        QVERIFY(notReady.wait(5000));
        QCOMPARE(ready.count(), 0);
        QCOMPARE(stars.connectionState(), 0);
    }
    const QStringList logged = texts(log);
    const QString path = QFileInfo(clientKeyFile).absoluteFilePath();
    // The log names the key file by absolute path and the key only by node and index.
    QStringList expected{QStringLiteral("opening key file [%1]").arg(path),
                         QStringLiteral("sending key [Orvex][%1]").arg(index)};
    if (accepted)
        expected << QStringLiteral("Connected To Stars");
    QCOMPARE(logged, expected);
    // No key longer than three characters may appear in any log line; shorter or blank lines are
    // not checked.
    for (const QByteArray &key : clientKeys.split('\n')) {
        if (key.trimmed().size() > 3)
            QVERIFY2(!logged.join(QLatin1Char('|')).contains(QString::fromLatin1(key.simplified())),
                     "the key must never be logged");
    }
}

void tst_Stars::keyFileReadAgainAtEachLogin()
{
    requireServer();
    startServer(threeKeys, QByteArray("old-0\nold-1\nold-2\n"));
    if (QTest::currentTestFailed())
        return;
    Stars stars;
    setUpClient(stars, server->port);
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);
    stars.connectToStars();
    QVERIFY2(notReady.wait(5000), "a wrong key must end in a disconnection");
    QCOMPARE(stars.connectionState(), 0);

    // A rewritten file must be read again at the next connectToStars; keys kept from the first
    // attempt would be refused again.
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    QSignalSpy ready(&stars, &Stars::starsIsReady);
    stars.connectToStars();
    QVERIFY2(ready.wait(5000), "the rewritten key file was not used");
}

void tst_Stars::builtInAnswers_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");

    // Each row pairs a line Zoltrec sends with the exact reply the client must send back.
    QTest::addRow("Hello") << QByteArray("Zoltrec>Orvex Hello")
                           << QByteArray("Orvex>Zoltrec @Hello Hello! I am Orvex. Nice to meet you!\n");
    QTest::addRow("IsBusy") << QByteArray("Zoltrec>Orvex IsBusy") << QByteArray("Orvex>Zoltrec @IsBusy 0\n");
    QTest::addRow("Help")
            << QByteArray("Zoltrec>Orvex Help")
            << QByteArray("Orvex>Zoltrec @Help Commands : Hello Help IsBusy Connected Disconnected "
                          "EvChangerMoving EvMovingCurTh EvEndDarkMeas EvStartMeas EvEndMeas EvStartQMeas "
                          "EvEndQMeas EvErrStartXAFSMeas EvErrRemote EvErrChangerMove RemoteOn listnodes "
                          "GetBlockNum\n");
    // Help with a name answers that name's help text; further words are ignored.
    QTest::addRow("Help Hello") << QByteArray("Zoltrec>Orvex Help Hello extra")
                                << QByteArray("Orvex>Zoltrec @Help : Answer greeting message\n");
    QTest::addRow("Help without help text") << QByteArray("Zoltrec>Orvex Help EvStartMeas")
                                            << QByteArray("Orvex>Zoltrec @Help : \n");
    // A name not in the table, including one that differs only in case, gets an Er: reply.
    QTest::addRow("Help of an unknown name") << QByteArray("Zoltrec>Orvex Help hello")
                                             << QByteArray("Orvex>Zoltrec @Help Er: Command [hello] not found.\n");
    // The @ of an answer or the _ of an event is removed before matching, so @Hello and _IsBusy
    // are answered like the plain commands.
    QTest::addRow("answer @Hello is answered too")
            << QByteArray("Zoltrec>Orvex @Hello") << QByteArray("Orvex>Zoltrec @Hello Hello! I am Orvex. Nice to meet you!\n");
    QTest::addRow("event _IsBusy is answered too") << QByteArray("Zoltrec>Orvex _IsBusy")
                                                   << QByteArray("Orvex>Zoltrec @IsBusy 0\n");
    // The channel after the dot travels back: a message to Orvex.remote is answered from
    // Orvex.remote, and one from Zoltrec.ui is answered to Zoltrec.ui.
    QTest::addRow("to a channel, answered from it")
            << QByteArray("Zoltrec>Orvex.remote Hello")
            << QByteArray("Orvex.remote>Zoltrec @Hello Hello! I am Orvex. Nice to meet you!\n");
    QTest::addRow("from a channel, answered to it") << QByteArray("Zoltrec.ui>Orvex IsBusy")
                                                    << QByteArray("Orvex>Zoltrec.ui @IsBusy 0\n");
}

void tst_Stars::builtInAnswers()
{
    requireServer();
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);

    Stars stars;
    clientAndZoltrec(stars);
    if (QTest::currentTestFailed())
        return;

    QSignalSpy asks(&stars, &Stars::anyAsk);
    QSignalSpy events(&stars, &Stars::anyEvent);
    QSignalSpy answers(&stars, &Stars::anyAns);
    QSignalSpy sentAns(&stars, &Stars::sendingAnsToStars);
    zoltrec->send(sent);
    QVERIFY2(zoltrec->waitLine(), "no answer");
    QCOMPARE(zoltrec->takeLine(), answer);
    // Built-in messages are handled inside the client, so none of the three signals to the
    // application fires.
    QCOMPARE(asks.count() + events.count() + answers.count(), 0);
    QCOMPARE(sentAns.count(), 1);
    // sendingAnsToStars carries the line without its LF.
    QCOMPARE(sentAns.at(0).at(0).toString().toLatin1() + '\n', answer);
}

void tst_Stars::otherMessagesPassedOn_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("firstParam");

    QTest::addRow("lower-case hello is an ordinary command")
            << QByteArray("Zoltrec>Orvex hello") << int(Ask) << int(NotFoundId) << "hello" << "";
    QTest::addRow("event with its id") << QByteArray("Zoltrec.remote>Orvex _EvEndMeas") << int(Event) << 9
                                       << "EvEndMeas" << "";
    QTest::addRow("swapped id") << QByteArray("Zoltrec>Orvex _EvStartMeas") << int(Event) << 7 << "EvStartMeas" << "";
    QTest::addRow("answer with a number") << QByteArray("Zoltrec.remote>Orvex @GetBlockNum 5") << int(Ans) << 17
                                          << "GetBlockNum" << "5";
    // The trailing CR is dropped before parsing, so the only parameter is "a".
    QTest::addRow("CR LF from the peer") << QByteArray("Zoltrec>Orvex _EvErrRemote a\r") << int(Event) << 13
                                         << "EvErrRemote" << "a";
}

void tst_Stars::otherMessagesPassedOn()
{
    requireServer();
    QFETCH(QByteArray, sent);
    QFETCH(int, type);
    QFETCH(int, id);
    QFETCH(QString, msg);
    QFETCH(QString, firstParam);

    Stars stars;
    clientAndZoltrec(stars);
    if (QTest::currentTestFailed())
        return;

    QSignalSpy asks(&stars, &Stars::anyAsk);
    QSignalSpy events(&stars, &Stars::anyEvent);
    QSignalSpy answers(&stars, &Stars::anyAns);
    QSignalSpy vlog(&stars, &Stars::vlog);
    // Indexed by type, which relies on Ans, Event and Ask being 0, 1 and 2 in that order.
    QSignalSpy *spies[] = {&answers, &events, &asks};
    zoltrec->send(sent);
    QVERIFY(spies[type]->wait(5000));
    QCOMPARE(asks.count() + events.count() + answers.count(), 1);
    const AMsg m = spies[type]->at(0).at(0).value<AMsg>();
    QVERIFY(m.valid);
    QCOMPARE(m.id, id);
    QCOMPARE(m.msg, msg);
    QCOMPARE(m.firstParam, firstParam);
    QCOMPARE(m.fromNode, QStringLiteral("Zoltrec"));
    // The vlog line shows the received text simplified, with the CR gone.
    QCOMPARE(texts(vlog).last(),
             QStringLiteral("msg from stars[%1]").arg(QString::fromLatin1(sent).simplified()));
}

void tst_Stars::sendsReachThePeer_data()
{
    QTest::addColumn<bool>("logSending");
    QTest::addRow("logged") << true;
    QTest::addRow("not logged") << false;
}

void tst_Stars::sendsReachThePeer()
{
    requireServer();
    QFETCH(bool, logSending);

    Stars stars;
    clientAndZoltrec(stars);
    if (QTest::currentTestFailed())
        return;
    stars.setLogSendingMsg(logSending);

    QSignalSpy log(&stars, &Stars::log);
    QSignalSpy asked(&stars, &Stars::sendingAskToStars);
    QSignalSpy answered(&stars, &Stars::sendingAnsToStars);
    QSignalSpy answers(&stars, &Stars::anyAns);

    stars.sendCmdV(QStringLiteral("exec"), QStringLiteral("Zoltrec.remote"), QStringLiteral("SetComment"),
                   QString::fromUtf8("d\xc3\xa9j\xc3\xa0 \xe2\x86\x92 vu"));
    QVERIFY(zoltrec->waitLine());
    // The peer receives one byte per character, with "?" for a character that encoding cannot
    // hold. sendingAskToStars keeps the full text.
    QCOMPARE(zoltrec->takeLine(), QByteArray("Orvex.exec>Zoltrec.remote SetComment d\xe9j\xe0 ? vu\n"));
    QCOMPARE(texts(asked), QStringList{QString::fromUtf8("Orvex.exec>Zoltrec.remote SetComment d\xc3\xa9j\xc3\xa0 \xe2\x86\x92 vu")});

    AMsg m;
    // sendOk answers a parsed message. The reply goes to its sender and channel, with @ before the
    // command and "Ok:" after it.
    QVERIFY(m.parse(QStringLiteral("Zoltrec.remote>Orvex RemoteOn")));
    stars.sendOk(m);
    QVERIFY(zoltrec->waitLine());
    QCOMPARE(zoltrec->takeLine(), QByteArray("Orvex>Zoltrec.remote @RemoteOn Ok:\n"));
    QCOMPARE(texts(answered), QStringList{QStringLiteral("Orvex>Zoltrec.remote @RemoteOn Ok:")});

    // An empty channel leaves the plain node name as sender. The server's reply comes back through
    // anyAns with id 15.
    stars.sendCmd(QString(), QStringLiteral("System"), QStringLiteral("listnodes"));
    QVERIFY(answers.wait(5000));
    const AMsg list = answers.at(0).at(0).value<AMsg>();
    QCOMPARE(list.id, 15);
    QVERIFY2(list.params.contains(QStringLiteral("Orvex")) && list.params.contains(QStringLiteral("Zoltrec")),
             qPrintable(list.line));

    // With sending logged, each of the three sends writes one "---- Snd" line, all in the same
    // colour.
    if (logSending) {
        QCOMPARE(log.count(), 3);
        QCOMPARE(log.at(0).at(0).toString(),
                 QString::fromUtf8("---- Snd Orvex.exec>Zoltrec.remote SetComment d\xc3\xa9j\xc3\xa0 \xe2\x86\x92 vu"));
        QCOMPARE(log.at(2).at(0).toString(), QStringLiteral("---- Snd Orvex>System listnodes"));
        for (const QList<QVariant> &args : std::as_const(log))
            QCOMPARE(args.at(1).value<QColor>(), QColor(0, 200, 120));
    } else {
        QCOMPARE(log.count(), 0);
    }
}

void tst_Stars::disconnectButtonAndServerLoss()
{
    requireServer();
    startServer(threeKeys, threeKeys);
    if (QTest::currentTestFailed())
        return;
    Stars stars;
    loginClient(stars);
    if (QTest::currentTestFailed())
        return;

    auto *button = stars.findChild<QPushButton *>(QStringLiteral("connectB"));
    auto *status = stars.findChild<QLabel *>(QStringLiteral("statusL"));
    QCOMPARE(button->text(), QStringLiteral("Disconnect"));
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(notReady.count(), 1);
    QCOMPARE(stars.connectionState(), 0);
    QCOMPARE(status->text(), QStringLiteral("Disconnected"));
    QCOMPARE(button->text(), QStringLiteral("Connect"));

    // The same button connects again.
    QSignalSpy ready(&stars, &Stars::starsIsReady);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(ready.wait(5000));

    // The server going away is noticed as a disconnection.
    server.reset();
    QTRY_COMPARE(notReady.count(), 2);
    QVERIFY(!stars.isConnected());
    QCOMPARE(status->text(), QStringLiteral("Disconnected"));
}

// No server where the client looks: said once, in red, while it keeps
// trying (reconnection set); a Connect of the operator's says it again; the
// server coming up is found by itself.
void tst_Stars::unreachableSaidOnceThenRetried()
{
    requireServer();
    // A free port is found by listening on port 0. The probe closes at the end of the block, so
    // nothing answers there until the server is started on that port.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    StarsClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(QString::number(port));
    client.setNodeName(QStringLiteral("Orvex"));
    client.setKeyFile(clientKeyFile);
    // The unreachable text quotes this interval.
    client.setReconnectSeconds(0.1);
    QSignalSpy unreachable(&client, &StarsClient::unreachable);
    QSignalSpy log(&client, &StarsClient::log);
    QSignalSpy ready(&client, &StarsClient::starsIsReady);
    client.connectAndRetry();
    QVERIFY(unreachable.wait(5000));
    const QString text = unreachable.at(0).at(0).toString();
    // The message gives host and port, then the socket's error text, then the retry interval.
    QVERIFY2(text.startsWith(QStringLiteral("Cannot reach the STARS server at 127.0.0.1:%1: ").arg(port)), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("; trying again every 0.1 s")), qPrintable(text));
    QVERIFY(texts(log).contains(text));
    for (const QList<QVariant> &args : std::as_const(log)) {
        if (args.at(0).toString() == text)
            QCOMPARE(args.at(1).value<QColor>(), QColor(Qt::red));
    }
    // Several more attempts go by without a word.
    QTest::qWait(600);
    // About six retries go by in 600 ms, yet the message is still counted once.
    QCOMPARE(unreachable.size(), 1);
    // An explicit connectToStars from the operator says it once more.
    client.connectToStars();
    QTRY_COMPARE(unreachable.size(), 2);

    startServer(threeKeys, threeKeys, {QStringLiteral("--port"), QString::number(port)});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(server->port, port);
    // The retries keep going and log in once the server listens on the same port.
    QVERIFY2(ready.wait(10000), "the client did not log in by itself");
    QVERIFY(client.isConnected());
}

// ---- scripted server ----

void tst_Stars::oddChallenges_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QByteArray>("keyLine");

    // A challenge that is not a number, an empty line, or a value beyond 32 bits all fall back to
    // key 0.
    QTest::addRow("not a number: first key") << QByteArray("hello\n") << QByteArray("Orvex alpha-key-0\n");
    QTest::addRow("empty line: first key") << QByteArray("\n") << QByteArray("Orvex alpha-key-0\n");
    QTest::addRow("beyond 32 bits: first key") << QByteArray("4294967303\n") << QByteArray("Orvex alpha-key-0\n");
    // CR and blanks around the number are stripped before it is read.
    QTest::addRow("CR LF and blanks around") << QByteArray("  7 \r\n") << QByteArray("Orvex bravo-key-1\n");
    // -8 gives the absolute remainder 8 mod 3 = 2, the third key.
    QTest::addRow("negative: absolute remainder") << QByteArray("-8\n") << QByteArray("Orvex charlie-key-2\n");
}

void tst_Stars::oddChallenges()
{
    QFETCH(QByteArray, challenge);
    QFETCH(QByteArray, keyLine);
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    Stars stars;
    FakeServer fake;
    fakeLogin(stars, fake, challenge);
    QTRY_COMPARE(fake.received, keyLine);
    // After sending the key line, the client stays in state 1 until the server answers.
    QTRY_COMPARE(stars.connectionState(), 1);
}

void tst_Stars::noKeyNothingSent_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addRow("empty key file") << true;
    QTest::addRow("missing key file") << false;
}

void tst_Stars::noKeyNothingSent()
{
    QFETCH(bool, fileExists);
    if (fileExists)
        QVERIFY(writeTextFile(clientKeyFile, QByteArray()));
    Stars stars;
    QSignalSpy log(&stars, &Stars::log);
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);
    FakeServer fake;
    fakeLogin(stars, fake, "7\n");
    QTRY_COMPARE(stars.connectionState(), 1);
    QCOMPARE(stars.findChild<QLabel *>(QStringLiteral("statusL"))->text(), QStringLiteral("Connecting"));

    const QString path = QFileInfo(clientKeyFile).absoluteFilePath();
    QStringList expected{QStringLiteral("opening key file [%1]").arg(path)};
    // Only a missing file adds the "Can't open" line; both cases end with the no-key line.
    if (!fileExists)
        expected << QStringLiteral("Can't open key file [%1]").arg(path);
    expected << QStringLiteral("I have no key to exchange with Stars.");
    QCOMPARE(texts(log), expected);

    // Nothing is sent: give a stray write time to arrive before checking.
    QTest::qWait(100);
    QCOMPARE(fake.received, QByteArray());

    // The server's next line is no acceptance: the client hangs up.
    fake.peer->write("System>Orvex Er: Bad key.\n");
    QVERIFY(notReady.wait(5000));
    QCOMPARE(stars.connectionState(), 0);
}

// A key file must be a regular file of at most 1 MiB: a FIFO would block the
// window in open(), a huge file would be read whole on the GUI thread.
void tst_Stars::unfitKeyFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("FIFO") << "fifo";
    QTest::addRow("over 1 MiB") << "huge";
    QTest::addRow("directory") << "dir";
}

void tst_Stars::unfitKeyFileRefused()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(clientKeyFile).constData(), 0600) == 0);
    } else if (kind == QLatin1String("huge")) {
        // A good key first; the file is sparse and costs no disk space.
        QVERIFY(writeTextFile(clientKeyFile, threeKeys));
        QFile f(clientKeyFile);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // One byte past 1 MiB (1048577 bytes) is enough for refusal, even though good keys sit at
        // the start.
        QVERIFY(f.resize(1024 * 1024 + 1));
    } else {
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("Orvex.key")));
    }
    Stars stars;
    QSignalSpy log(&stars, &Stars::log);
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);
    FakeServer fake;
    fakeLogin(stars, fake, "7\n");

    // The client hangs up without sending a key.
    QVERIFY2(notReady.wait(5000), "the client did not give up the login");
    QCOMPARE(stars.connectionState(), 0);
    QCOMPARE(fake.received, QByteArray());
    const QString path = QFileInfo(clientKeyFile).absoluteFilePath();
    QCOMPARE(texts(log), QStringList({QStringLiteral("opening key file [%1]").arg(path),
                                      QStringLiteral("Key file [%1] is not a regular file of at most 1 MiB: "
                                                     "not logging in.").arg(path)}));
    // The refusal line is logged in red.
    QCOMPARE(log.at(1).at(1).value<QColor>(), QColor(Qt::red));
}

void tst_Stars::acceptancePrefix_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");

    // Acceptance is a line starting with "System>", the exact node name, a blank and "Ok:". A
    // change of case, a missing colon, a leading blank or a longer name all count as refusal.
    QTest::addRow("exact") << QByteArray("System>Orvex Ok:\n") << true;
    QTest::addRow("with more text") << QByteArray("System>Orvex Ok: welcome\n") << true;
    QTest::addRow("CR LF") << QByteArray("System>Orvex Ok:\r\n") << true;
    QTest::addRow("node name in other case") << QByteArray("System>orvex Ok:\n") << false;
    QTest::addRow("ok in lower case") << QByteArray("System>Orvex ok:\n") << false;
    QTest::addRow("no colon") << QByteArray("System>Orvex Ok\n") << false;
    QTest::addRow("leading blank") << QByteArray(" System>Orvex Ok:\n") << false;
    QTest::addRow("longer node name") << QByteArray("System>OrvexX Ok:\n") << false;
    QTest::addRow("refusal") << QByteArray("System>Orvex Er: Bad key.\n") << false;
}

void tst_Stars::acceptancePrefix()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    Stars stars;
    QSignalSpy ready(&stars, &Stars::starsIsReady);
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);
    FakeServer fake;
    fakeLogin(stars, fake, "7\n");
    QTRY_COMPARE(fake.received, QByteArray("Orvex bravo-key-1\n"));
    fake.peer->write(reply);
    if (accepted) {
        QVERIFY(ready.wait(5000));
        QVERIFY(stars.isConnected());
        QCOMPARE(notReady.count(), 0);
    } else {
        QVERIFY(notReady.wait(5000));
        QCOMPARE(ready.count(), 0);
        QCOMPARE(stars.connectionState(), 0);
        // On refusal the client also closes the connection, which the fake peer sees as
        // unconnected.
        QTRY_COMPARE(fake.peer->state(), QAbstractSocket::UnconnectedState);
    }
}

void tst_Stars::severalLinesInOneSegment()
{
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    Stars stars;
    QStringList seen;
    connect(&stars, &Stars::starsIsReady, this, [&seen] { seen << QStringLiteral("ready"); });
    connect(&stars, &Stars::anyEvent, this, [&seen](const AMsg &m) { seen << m.msg; });
    connect(&stars, &Stars::anyAns, this, [&seen](const AMsg &m) { seen << m.msg + m.firstParam; });
    FakeServer fake;
    // The challenge, the acceptance and five more lines arrive in one write, the last without an
    // LF. The client must split them and handle each in order.
    fakeLogin(stars, fake,
              "7\nSystem>Orvex Ok:\nZoltrec>Orvex _EvStartMeas\nnot a message\nZoltrec>Orvex @GetBlockNum 3\n"
              "Zoltrec>Orvex Hello\nZoltrec>Orvex _EvEndMeas");
    // "not a message" is dropped without a signal, and Hello is answered rather than signalled, so
    // only three entries show.
    const QStringList expected{QStringLiteral("ready"), QStringLiteral("EvStartMeas"), QStringLiteral("GetBlockNum3")};
    QTRY_COMPARE(seen, expected);
    QTRY_COMPARE(fake.received, QByteArray("Orvex bravo-key-1\n"
                                           "Orvex>Zoltrec @Hello Hello! I am Orvex. Nice to meet you!\n"));
    // The unterminated last line waits for its LF.
    fake.peer->write("\n");
    QTRY_COMPARE(seen.size(), 4);
    QCOMPARE(seen.last(), QStringLiteral("EvEndMeas"));
}

void tst_Stars::refusalDropsBufferedLines()
{
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    Stars stars;
    QSignalSpy notReady(&stars, &Stars::starsIsNotReady);
    FakeServer fake;
    fakeLogin(stars, fake, "7\n");
    QTRY_COMPARE(fake.received, QByteArray("Orvex bravo-key-1\n"));
    // A refusal with a further line behind it: that line is no new challenge.
    fake.peer->write("System>Orvex Er: Bad key.\n8\n");
    QVERIFY(notReady.wait(5000));
    QTRY_COMPARE(fake.peer->state(), QAbstractSocket::UnconnectedState);
    // No second key line went out for the "8" behind the refusal.
    QCOMPARE(fake.received, QByteArray("Orvex bravo-key-1\n"));
    QCOMPARE(stars.connectionState(), 0);
}

void tst_Stars::busyEvents()
{
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    Stars stars;
    QSignalSpy ready(&stars, &Stars::starsIsReady);
    QSignalSpy events(&stars, &Stars::sendingEventToStars);
    FakeServer fake;
    fakeLogin(stars, fake, "7\nSystem>Orvex Ok:\n");
    QVERIFY(ready.wait(5000));
    QTRY_COMPARE(fake.received, QByteArray("Orvex bravo-key-1\n"));
    fake.received.clear();

    stars.setBusy(true);
    // Setting the same value twice sends only one change event.
    stars.setBusy(true);
    QVERIFY(stars.busy());
    fake.peer->write("Zoltrec>Orvex IsBusy\n");
    // The IsBusy answer reports the flag as now set.
    QTRY_COMPARE(fake.received, QByteArray("Orvex>System _ChangedIsBusy 1\nOrvex>Zoltrec @IsBusy 1\n"));
    stars.setBusy(false);
    QVERIFY(!stars.busy());
    QTRY_COMPARE(fake.received, QByteArray("Orvex>System _ChangedIsBusy 1\nOrvex>Zoltrec @IsBusy 1\n"
                                           "Orvex>System _ChangedIsBusy 0\n"));
    QCOMPARE(texts(events), (QStringList{QStringLiteral("Orvex>System _ChangedIsBusy 1"),
                                         QStringLiteral("Orvex>System _ChangedIsBusy 0")}));
}

void tst_Stars::sendsRefusedWhileNotConnected()
{
    Stars stars;
    stars.setNodeName(QStringLiteral("Orvex"));
    stars.setLogSendingMsg(true);
    QSignalSpy log(&stars, &Stars::log);
    QSignalSpy asked(&stars, &Stars::sendingAskToStars);
    QSignalSpy answered(&stars, &Stars::sendingAnsToStars);
    QSignalSpy events(&stars, &Stars::sendingEventToStars);

    stars.sendCmd(QString(), QStringLiteral("System"), QStringLiteral("listnodes"));
    stars.sendCmdV(QStringLiteral("x"), QStringLiteral("Zoltrec"), QStringLiteral("Set"), QStringLiteral("1"));
    AMsg m;
    QVERIFY(m.parse(QStringLiteral("Zoltrec>Orvex RemoteOn")));
    stars.sendOk(m);
    // While disconnected, setBusy still stores the flag; its event only produces the refusal text.
    stars.setBusy(true);

    // Refused sends are reported through the same signals, with the would-be line wrapped in
    // "Stars is not ready (...)". Nothing goes to log even though sending is logged.
    QCOMPARE(texts(asked), (QStringList{QStringLiteral("Stars is not ready (Orvex>System listnodes)"),
                                        QStringLiteral("Stars is not ready (Orvex.x>Zoltrec Set 1)")}));
    QCOMPARE(texts(answered), QStringList{QStringLiteral("Stars is not ready (Orvex>Zoltrec @RemoteOn Ok:)")});
    QCOMPARE(texts(events), QStringList{QStringLiteral("Stars is not ready (Orvex>System _ChangedIsBusy 1)")});
    QVERIFY2(stars.busy(), "the flag changes even when its event is refused");
    QCOMPARE(log.count(), 0);
}

void tst_Stars::sendsRefusedWhileConnecting()
{
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    Stars stars;
    QSignalSpy asked(&stars, &Stars::sendingAskToStars);
    FakeServer fake;
    fakeLogin(stars, fake, "7\n");
    QTRY_COMPARE(stars.connectionState(), 1);
    stars.sendCmd(QString(), QStringLiteral("System"), QStringLiteral("listnodes"));
    QCOMPARE(texts(asked), QStringList{QStringLiteral("Stars is not ready (Orvex>System listnodes)")});
    // Only the key line goes out; the command would follow at once if written.
    QTest::qWait(100);
    QCOMPARE(fake.received, QByteArray("Orvex bravo-key-1\n"));
}

void tst_Stars::portOutOfRange()
{
    Stars stars;
    QSignalSpy log(&stars, &Stars::log);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    stars.setHost(QStringLiteral("127.0.0.1"));
    // The port text wrapped into 16 bits would hit the listener.
    stars.setPort(QString::number(65536 + listener.serverPort()));
    stars.connectToStars();
    // The out-of-range port is logged at once, inside connectToStars, before any event loop runs.
    QCOMPARE(log.count(), 1);
    QVERIFY2(log.at(0).at(0).toString().contains(QLatin1String("out of range")), qPrintable(log.at(0).at(0).toString()));
    // No connection may arrive: wait a moment to be sure.
    QTest::qWait(100);
    QVERIFY(!listener.hasPendingConnections());
    QCOMPARE(stars.connectionState(), 0);
}

void tst_Stars::destructionClosesTheConnection()
{
    QVERIFY(writeTextFile(clientKeyFile, threeKeys));
    // Held by a unique_ptr so the widget can be destroyed mid-test while the spies and the fake
    // server stay alive.
    auto stars = std::make_unique<Stars>();
    QSignalSpy ready(stars.get(), &Stars::starsIsReady);
    QSignalSpy notReady(stars.get(), &Stars::starsIsNotReady);
    FakeServer fake;
    fakeLogin(*stars, fake, "7\nSystem>Orvex Ok:\n");
    QVERIFY(ready.wait(5000));
    stars.reset();
    QTRY_COMPARE(fake.peer->state(), QAbstractSocket::UnconnectedState);
    // The widget is gone: it must not signal into its owner's teardown.
    QCOMPARE(notReady.count(), 0);
    // The socket and the state object go with the deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(tst_Stars)
#include "tst_stars.moc"
