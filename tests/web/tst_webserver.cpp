/*
 * Tests the web front end: parsing of listen addresses, the users file with argon2id hashes,
 * choice of page language, and an HTTP server driven over a real loopback socket. Rig wires one
 * BeamlineLink, an optional RecordReader over a history database, and a WebServer bound to a
 * QTcpServer on a free port, plus a Client that sends requests and blocks on each reply with
 * QSignalSpy. Record tests first write a history through RunRecord and then start a Rig that reads
 * it. The live-state test starts harness::Server as the message server and plays the program node
 * on a raw socket. Each slot builds its own temporary files and Rig; only the X-ray database
 * loaded in initTestCase is shared.
 */
#include "beamlinelink.h"
#include "recordreader.h"
#include "runrecord.h"
#include "scheduleentry.h"
#include "servecli.h"
#include "examplesetup.h"
#include "toolharness.h"
#include "webserver.h"
#include "webusers.h"
#include "xraydb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cmath>
#include <memory>

using harness::Server;

namespace {

// One HTTP exchange with the server under test, the event loop running.
struct Reply {
    // Stays 0 when the reply carries no HTTP status, as after a refused connection or a timeout.
    int status = 0;
    QByteArray body;
    // Headers are empty byte arrays when the server did not send them.
    QByteArray location;
    QByteArray setCookie;
    QByteArray type;
};

class Client
{
public:
    explicit Client(quint16 port)
        : base(QStringLiteral("http://127.0.0.1:%1").arg(port))
    {
        // Redirects are not followed, so a 303 comes back as it is and its Location header can be
        // compared.
        net.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    Reply get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest r(QUrl(base + path));
        for (const auto &h : headers)
            r.setRawHeader(h.first, h.second);
        return wait(net.get(r));
    }

    Reply post(const QString &path, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest r(QUrl(base + path));
        // Every post is sent as a form, the encoding the login and stop handlers read their fields
        // from.
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        for (const auto &h : headers)
            r.setRawHeader(h.first, h.second);
        return wait(net.post(r, body));
    }

    // For verbs with no helper of their own, such as DELETE.
    Reply send(const QByteArray &verb, const QString &path)
    {
        return wait(net.sendCustomRequest(QNetworkRequest(QUrl(base + path)), verb));
    }

    QNetworkAccessManager net;
    QString base;

private:
    // Blocks at most 20 s; on timeout whatever has arrived is read and status stays 0, so the
    // caller's comparison fails instead of hanging. deleteLater frees the reply on a later pass of
    // the event loop.
    static Reply wait(QNetworkReply *reply)
    {
        if (!reply->isFinished()) {
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(20000);
        }
        Reply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        r.location = reply->rawHeader("Location");
        r.setCookie = reply->rawHeader("Set-Cookie");
        r.type = reply->rawHeader("Content-Type");
        reply->deleteLater();
        return r;
    }
};

QJsonObject jsonOf(const QByteArray &body)
{
    // A body that is not a JSON object gives an empty object, so value() lookups return undefined
    // and comparisons fail rather than crash.
    return QJsonDocument::fromJson(body).object();
}

// A spectrum file as the simulator writes it: a step at 8979 eV.
QByteArray dataFile()
{
    // Header lines naming the element, edge, mode and crystal spacing D, followed by the column
    // header.
    QByteArray out = "Element: Cu\nEdge: K\nMode: Transmission\nD= 3.13551 A\n";
    out += "#  Angle(c)  Angle(o)  Time  I0  I1\n";
    // Two hundred points from 8800 eV in 2 eV steps, up to 9198 eV.
    for (int i = 0; i < 200; ++i) {
        const double e = 8800 + i * 2.0;
        // Energy is turned into an angle in degrees as asin(12398.4193 / (2·D·E)) with D from the
        // header; at 8800 eV that is about 12.98°.
        const double theta = std::asin(12398.4193 / (2 * 3.13551 * e)) * 180 / M_PI;
        // A gentle slope plus a jump of 1 once e passes 8979, which falls between the points at
        // 8978 and 8980 eV; at 8800 eV mu is 0.3 and I1 is about 74081.8.
        const double mu = 0.3 - 0.00002 * (e - 8800) + (e > 8979 ? 1.0 : 0.0);
        // Both angle columns hold the same value, Time is 1 and I0 is 100000, so only I1 carries
        // the step.
        out += QByteArray::number(theta, 'f', 5) + ' ' + QByteArray::number(theta, 'f', 5) + " 1 100000 "
                + QByteArray::number(100000 * std::exp(-mu), 'f', 1) + '\n';
    }
    return out;
}

} // namespace

class tst_WebServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listenAddresses_data();
    void listenAddresses();
    void usersFile_data();
    void usersFile();
    void passwordsAndUserLines();
    void languages_data();
    void languages();
    void routesAndLimits();
    void loginsRolesAndStops();
    void liveStateFromTheWire();
    void recordPages();
    void operatorNeededNext();
    void spectrumStaysInDataDir();
};

void tst_WebServer::initTestCase()
{
    // Loaded once from the resource for all slots.
    xrayDataBase().load(QStringLiteral(":XrayDataBase2.txt"));
}

void tst_WebServer::listenAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<bool>("needsLogins");
    // Loopback addresses and localhost need no logins; any address or a LAN address does; a host
    // name other than localhost and IPv6 without brackets are refused.
    QTest::addRow("loopback") << "127.0.0.1:8470" << true << quint16(8470) << false;
    QTest::addRow("localhost") << "localhost:80" << true << quint16(80) << false;
    QTest::addRow("ipv6 loopback") << "[::1]:8470" << true << quint16(8470) << false;
    QTest::addRow("every address") << "0.0.0.0:8470" << true << quint16(8470) << true;
    QTest::addRow("lan") << "192.168.1.5:8470" << true << quint16(8470) << true;
    QTest::addRow("ipv6 any") << "[::]:8470" << true << quint16(8470) << true;
    QTest::addRow("no port") << "127.0.0.1" << false << quint16(0) << false;
    QTest::addRow("port too big") << "127.0.0.1:70000" << false << quint16(0) << false;
    QTest::addRow("ipv6 without brackets") << "::1:8470" << false << quint16(0) << false;
    QTest::addRow("host name") << "example.org:80" << false << quint16(0) << false;
    QTest::addRow("empty") << "" << false << quint16(0) << false;
}

void tst_WebServer::listenAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // The result converts to bool and is dereferenced, so an invalid row stops here without
    // fetching the other columns.
    const auto a = parseListenAddress(text);
    QCOMPARE(bool(a), valid);
    if (!a)
        return;
    QFETCH(quint16, port);
    QFETCH(bool, needsLogins);
    QCOMPARE(a->port, port);
    // The leading :: reaches the free function, which the local variable from QFETCH(bool,
    // needsLogins) hides.
    QCOMPARE(::needsLogins(a->address), needsLogins);
}

void tst_WebServer::usersFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("users");
    QTest::addColumn<int>("errors");
    // A well-formed argon2id string reused on every line meant to be accepted.
    const QByteArray hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNo";
    QTest::addRow("two users, comment, blank") << QByteArray("# users\n\nann viewer " + hash + "\nbob operator " + hash + "\n") << 2 << 0;
    QTest::addRow("CR LF") << QByteArray("ann viewer " + hash + "\r\n") << 1 << 0;
    QTest::addRow("unknown role") << QByteArray("ann admin " + hash + "\n") << 0 << 1;
    QTest::addRow("fast hash refused") << QByteArray("ann viewer 5f4dcc3b5aa765d61d8327deb882cf99\n") << 0 << 1;
    QTest::addRow("plain password refused") << QByteArray("ann viewer secret\n") << 0 << 1;
    QTest::addRow("argon2i is not argon2id") << QByteArray("ann viewer $argon2i$v=19$m=4096,t=3,p=1$abc$def\n") << 0 << 1;
    QTest::addRow("missing hash") << QByteArray("ann viewer\n") << 0 << 1;
    // The first line for a name is kept and the second is reported, so one user and one error
    // remain.
    QTest::addRow("name twice") << QByteArray("ann viewer " + hash + "\nann operator " + hash + "\n") << 1 << 1;
    QTest::addRow("bad name") << QByteArray("a/b viewer " + hash + "\n") << 0 << 1;
    // The length is given so the two trailing NUL bytes stay in the data; two errors are expected
    // from this text.
    QTest::addRow("binary junk") << QByteArray("\x01\x02\xff viewer x\n\0\0", 15) << 0 << 2;
}

void tst_WebServer::usersFile()
{
    QFETCH(QByteArray, text);
    QFETCH(int, users);
    QFETCH(int, errors);
    QStringList found;
    // Every rejected line adds one message to found, and only accepted lines become users.
    const WebUsers w = WebUsers::parse(text, &found);
    QCOMPARE(w.size(), users);
    QVERIFY2(found.size() == errors, qPrintable(found.join(QLatin1Char('|'))));
}

void tst_WebServer::passwordsAndUserLines()
{
    const QByteArray hash = WebUsers::hashPassword("correct horse");
    QVERIFY(hash.startsWith("$argon2id$"));
    QVERIFY(WebUsers::verify(hash, "correct horse"));
    QVERIFY(!WebUsers::verify(hash, "correct horsE"));
    // An empty hash never verifies, not even against an empty password.
    QVERIFY(!WebUsers::verify(QByteArray(), QByteArray()));
    // Two hashes of one password differ: each has its own salt.
    QVERIFY(WebUsers::hashPassword("correct horse") != hash);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users"));
    QString error;
    QVERIFY(WebUsers::addUser(path, QStringLiteral("ann"), WebUsers::Role::Viewer, "first password", &error));
    QVERIFY(WebUsers::addUser(path, QStringLiteral("bob"), WebUsers::Role::Operator, "second password", &error));
    // A user written again replaces the line, the other stays.
    QVERIFY(WebUsers::addUser(path, QStringLiteral("ann"), WebUsers::Role::Operator, "new password", &error));
    // A name with a space is refused; the file keeps its two users.
    QVERIFY(!WebUsers::addUser(path, QStringLiteral("bad name"), WebUsers::Role::Viewer, "whatever1", &error));
    // The file must be readable by its owner and not by others.
    QVERIFY(QFileInfo(path).permissions() & QFileDevice::ReadOwner);
    QVERIFY(!(QFileInfo(path).permissions() & QFileDevice::ReadOther));
    const auto users = WebUsers::readFile(path, &error);
    QVERIFY2(users, qPrintable(error));
    // Writing "ann" again replaced her line, so there are still two users.
    QCOMPARE(users->size(), 2);
    // check() succeeds only with the newest password, and its result carries the role from the
    // latest write.
    QVERIFY(!users->check(QStringLiteral("ann"), "first password"));
    const auto ann = users->check(QStringLiteral("ann"), "new password");
    QVERIFY(ann);
    QCOMPARE(ann->role, WebUsers::Role::Operator);
    QVERIFY(users->check(QStringLiteral("bob"), "second password"));
    QVERIFY(!users->check(QStringLiteral("carl"), "second password"));
}

void tst_WebServer::languages_data()
{
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<QString>("lang");
    // Without a header or cookie the language is English; only Japanese is chosen besides it,
    // weighted by q values.
    QTest::addRow("nothing") << QByteArray() << QByteArray() << "en";
    QTest::addRow("japanese") << QByteArray("ja,en-US;q=0.9,en;q=0.8") << QByteArray() << "ja";
    QTest::addRow("japanese region") << QByteArray("ja-JP") << QByteArray() << "ja";
    QTest::addRow("english first") << QByteArray("en-GB,ja;q=0.5") << QByteArray() << "en";
    QTest::addRow("q values decide") << QByteArray("en;q=0.3, ja;q=0.8") << QByteArray() << "ja";
    QTest::addRow("other languages") << QByteArray("de,fr;q=0.9") << QByteArray() << "en";
    // A valid lang cookie overrides Accept-Language; an unknown value such as "xx" is ignored.
    QTest::addRow("cookie wins") << QByteArray("ja") << QByteArray("a=b; lang=en") << "en";
    QTest::addRow("bad cookie ignored") << QByteArray("ja") << QByteArray("lang=xx") << "ja";
}

void tst_WebServer::languages()
{
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, cookie);
    QFETCH(QString, lang);
    QCOMPARE(WebServer::languageOf(accept, cookie), lang);
}

namespace {

// A web server for one beamline that follows nothing (no STARS server).
struct Rig {
    // With no name given, a default beamline BL1 is used with a problem text, so the link has a
    // reason for never connecting.
    explicit Rig(std::optional<WebUsers> users = std::nullopt, const BeamlineConfig &config = BeamlineConfig())
    {
        BeamlineConfig c = config;
        if (c.name.isEmpty()) {
            c.name = QStringLiteral("BL1");
            c.problem = QStringLiteral("not connected in this test");
        }
        link = std::make_unique<BeamlineLink>(c);
        // A reader exists only when a history database is named; otherwise the server is handed a
        // null reader.
        if (!c.historyDb.isEmpty())
            reader = std::make_unique<RecordReader>(c);
        // The server gets raw pointers to the link and reader, so it is declared after them and
        // destroyed before them.
        server = std::make_unique<WebServer>(QList<WebServer::Beamline>{{link.get(), reader.get()}}, users);
        // Parented to the server so it goes with it; port 0 lets the system pick a free port.
        tcp = new QTcpServer(server.get());
        tcp->listen(QHostAddress::LocalHost, 0);
        server->bind(tcp);
        client = std::make_unique<Client>(tcp->serverPort());
        // The link is started only after the server is bound and the client made.
        link->start();
    }
    std::unique_ptr<BeamlineLink> link;
    std::unique_ptr<RecordReader> reader;
    std::unique_ptr<WebServer> server;
    QTcpServer *tcp = nullptr;
    std::unique_ptr<Client> client;
};

} // namespace

void tst_WebServer::routesAndLimits()
{
    Rig rig;
    Client &c = *rig.client;
    Reply r = c.get(QStringLiteral("/floor"), {{"Accept-Language", "ja"}});
    QCOMPARE(r.status, 200);
    // Accept-Language "ja" gives a page marked as Japanese.
    QVERIFY(r.body.contains("data-lang=\"ja\""));
    QVERIFY(r.type.startsWith("text/html"));
    QCOMPARE(c.get(QStringLiteral("/assets/app.js")).status, 200);
    // Only the listed assets: no listing, no other resource, no path out.
    QCOMPARE(c.get(QStringLiteral("/assets/")).status, 404);
    QCOMPARE(c.get(QStringLiteral("/assets/../web/index.html")).status, 404);
    QCOMPARE(c.get(QStringLiteral("/assets/%2e%2e/%2e%2e/etc/passwd")).status, 404);
    QCOMPARE(c.get(QStringLiteral("/assets/XrayDataBase2.txt")).status, 404);
    QCOMPARE(c.get(QStringLiteral("/nothing")).status, 404);
    // A beamline name not configured answers 404.
    QCOMPARE(c.get(QStringLiteral("/api/now?bl=NoSuch")).status, 404);
    // A known path with an unsupported verb answers 405, not 404.
    QCOMPARE(c.send("DELETE", QStringLiteral("/floor")).status, 405);
    r = c.get(QStringLiteral("/api/now?bl=BL1"));
    QCOMPARE(r.status, 200);
    // The link never connects in this rig, so the state is "gone".
    QCOMPARE(jsonOf(r.body).value(QStringLiteral("state")).toString(), QStringLiteral("gone"));
    // Without a record, the record's pages say so.
    QCOMPARE(c.get(QStringLiteral("/api/schedule?bl=BL1")).status, 404);
    // Without users, nobody may stop a run.
    QCOMPARE(c.post(QStringLiteral("/api/stop"), "bl=BL1&mode=now").status, 403);
    // A 5000-character path is refused as too long with 414.
    QCOMPARE(c.get(QStringLiteral("/") + QString(5000, QLatin1Char('a'))).status, 414);
    // A 20000-byte body is refused as too large with 413.
    QCOMPARE(c.post(QStringLiteral("/api/stop"), QByteArray(20000, 'x')).status, 413);

    WebServer::Limits limits;
    // Burst 3 with a near-zero refill: of ten quick requests about three pass, so at least six
    // must get 429, leaving one of slack.
    limits.requestsPerSecond = 0.001;
    limits.burst = 3;
    rig.server->setLimits(limits);
    int refused = 0;
    for (int i = 0; i < 10; ++i)
        refused += c.get(QStringLiteral("/api/me")).status == 429 ? 1 : 0;
    QVERIFY2(refused >= 6, qPrintable(QString::number(refused)));
}

void tst_WebServer::loginsRolesAndStops()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users"));
    QString error;
    QVERIFY(WebUsers::addUser(path, QStringLiteral("viewer1"), WebUsers::Role::Viewer, "viewer password", &error));
    QVERIFY(WebUsers::addUser(path, QStringLiteral("op1"), WebUsers::Role::Operator, "operator password", &error));
    Rig rig(WebUsers::readFile(path, &error));
    Client &c = *rig.client;
    // Every page needs a login; the form itself does not.
    QCOMPARE(c.get(QStringLiteral("/floor")).status, 303);
    QCOMPARE(c.get(QStringLiteral("/api/floor")).status, 401);
    QCOMPARE(c.get(QStringLiteral("/api/events")).status, 401);
    QCOMPARE(c.get(QStringLiteral("/login")).status, 200);
    QCOMPARE(c.get(QStringLiteral("/assets/style.css")).status, 200);

    // A wrong password sends the browser back to the form with error=1 and sets no cookie.
    Reply r = c.post(QStringLiteral("/login"), "user=op1&password=wrong");
    QCOMPARE(r.status, 303);
    QCOMPARE(r.location, QByteArray("/login?error=1"));
    QVERIFY(r.setCookie.isEmpty());

    // "+" in a form body decodes to a space, so this is the real password.
    r = c.post(QStringLiteral("/login"), "user=op1&password=operator+password");
    QCOMPARE(r.status, 303);
    QVERIFY2(r.setCookie.contains("HttpOnly") && r.setCookie.contains("SameSite=Strict"), r.setCookie.constData());
    // The name=value pair is the text before the first ';'; the attributes after it are not sent
    // back.
    const QByteArray cookie = r.setCookie.left(r.setCookie.indexOf(';'));
    r = c.get(QStringLiteral("/api/me"), {{"Cookie", cookie}});
    QCOMPARE(r.status, 200);
    const QJsonObject me = jsonOf(r.body);
    QCOMPARE(me.value(QStringLiteral("role")).toString(), QStringLiteral("operator"));
    // The CSRF token is handed out by /api/me to a logged-in user.
    const QByteArray csrf = me.value(QStringLiteral("csrf")).toString().toLatin1();
    QVERIFY(csrf.size() >= 32);
    // A forged request: no token, or another one.
    QCOMPARE(c.post(QStringLiteral("/api/stop"), "bl=BL1&mode=after", {{"Cookie", cookie}}).status, 403);
    // The wrong token has the right length, so it is refused for its content and not its size.
    QCOMPARE(c.post(QStringLiteral("/api/stop"), "bl=BL1&mode=after",
                    {{"Cookie", cookie}, {"X-CSRF-Token", QByteArray(csrf.size(), 'a')}})
                     .status,
             403);
    // A valid token with an unknown mode gives 400, so the token check comes first and the mode is
    // checked after it.
    QCOMPARE(c.post(QStringLiteral("/api/stop"), "bl=BL1&mode=sometime", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}})
                     .status,
             400);
    // With the token the request is good; the beamline is not reachable in this test.
    QCOMPARE(c.post(QStringLiteral("/api/stop"), "bl=BL1&mode=after", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}})
                     .status,
             503);

    // Same steps for the viewer, whose role must not allow a stop even with its own valid token.
    r = c.post(QStringLiteral("/login"), "user=viewer1&password=viewer+password");
    const QByteArray viewerCookie = r.setCookie.left(r.setCookie.indexOf(';'));
    r = c.get(QStringLiteral("/api/me"), {{"Cookie", viewerCookie}});
    const QByteArray viewerCsrf = jsonOf(r.body).value(QStringLiteral("csrf")).toString().toLatin1();
    QCOMPARE(jsonOf(r.body).value(QStringLiteral("role")).toString(), QStringLiteral("viewer"));
    QCOMPARE(c.post(QStringLiteral("/api/stop"), "bl=BL1&mode=now", {{"Cookie", viewerCookie}, {"X-CSRF-Token", viewerCsrf}})
                     .status,
             403);
    // After logging out the cookie opens nothing.
    QCOMPARE(c.post(QStringLiteral("/logout"), QByteArray(), {{"Cookie", viewerCookie}}).status, 303);
    QCOMPARE(c.get(QStringLiteral("/api/me"), {{"Cookie", viewerCookie}}).status, 401);

    // Failed logins are limited per address, even for the right password.
    for (int i = 0; i < 5; ++i)
        c.post(QStringLiteral("/login"), "user=viewer1&password=guess");
    // After five failed attempts from this address, even the right password returns error=limit
    // and no cookie.
    r = c.post(QStringLiteral("/login"), "user=viewer1&password=viewer+password");
    QCOMPARE(r.location, QByteArray("/login?error=limit"));
    QVERIFY(r.setCookie.isEmpty());
}

void tst_WebServer::liveStateFromTheWire()
{
    Server stars;
    // Keys for two nodes: one played by the test, one used by the web server's link.
    QVERIFY(stars.addKeys(QStringLiteral("Orvex"), "orvex-key\n"));
    QVERIFY(stars.addKeys(QStringLiteral("Web"), "web-key\n"));
    QVERIFY(stars.start());
    BeamlineConfig c;
    c.name = QStringLiteral("BL1");
    c.starsHost = QStringLiteral("127.0.0.1");
    c.starsPort = stars.port;
    c.pravixNode = QStringLiteral("Orvex");
    c.webNode = QStringLiteral("Web");
    c.webKeys = {QStringLiteral("web-key")};
    // A short heartbeat keeps the wait for "gone" at the end brief.
    c.heartbeatS = 0.4;
    Rig rig(std::nullopt, c);

    // The fake Pravix: logs in, answers GetRunState, publishes events.
    QTcpSocket pravix;
    // Handshake of the fake node: read the greeting line, send name and key, expect "Ok:".
    pravix.connectToHost(QStringLiteral("127.0.0.1"), stars.port);
    QVERIFY(pravix.waitForConnected(5000));
    QTRY_VERIFY(pravix.canReadLine());
    pravix.readLine();
    pravix.write("Orvex orvex-key\n");
    QTRY_VERIFY(pravix.canReadLine());
    QVERIFY(pravix.readLine().contains("Ok:"));
    // Captured by reference in the lambda below, so each later assignment changes the next answer.
    QString runState = QStringLiteral("idle entry=0 count=0 prompts=0 end=- stage=Not in execution");
    // A line such as "Web>Orvex GetRunState" is answered to the sender named before '>', as
    // "Orvex>Web @GetRunState idle …".
    QObject::connect(&pravix, &QTcpSocket::readyRead, &pravix, [&] {
        while (pravix.canReadLine()) {
            const QByteArray line = pravix.readLine().trimmed();
            if (line.endsWith(" GetRunState"))
                pravix.write("Orvex>" + line.left(line.indexOf('>')) + " @GetRunState " + runState.toLatin1() + '\n');
        }
    });
    // Events are sent to System with a leading underscore on the event name.
    auto event = [&](const QByteArray &text) { pravix.write("Orvex>System _" + text + '\n'); };

    // The stream: everything the pages hear.
    QTcpSocket stream;
    // A raw socket is used because the event stream never finishes, and Client would wait for the
    // end of the reply; no cookie is needed because this Rig has no users.
    stream.connectToHost(QStringLiteral("127.0.0.1"), rig.tcp->serverPort());
    QVERIFY(stream.waitForConnected(5000));
    stream.write("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray heard;
    QObject::connect(&stream, &QTcpSocket::readyRead, &stream, [&] { heard += stream.readAll(); });
    QTRY_VERIFY(heard.contains("text/event-stream"));

    event("Heartbeat idle 0 0");
    // The heartbeat event is what turns the link connected and not gone.
    QTRY_COMPARE(rig.link->live().connected, true);
    QTRY_COMPARE(rig.link->isGone(), false);
    runState = QStringLiteral("running entry=1 count=3 prompts=0 end=2030-01-01T10:00:00+09:00 stage=Moving");
    event("RunStarted 3 2030-01-01T10:00:00+09:00");
    event("EntryStarted 1 3");
    // Waits until the stream has carried both fields as JSON.
    QTRY_VERIFY(heard.contains("\"entry\":1") && heard.contains("\"stage\":\"Moving\""));
    QCOMPARE(rig.link->live().count, 3);
    // Cleared so the next check only sees what arrives after the prompt event.
    heard.clear();
    runState = QStringLiteral("running entry=1 count=3 prompts=1 end=2030-01-01T10:00:00+09:00 stage=Waiting");
    event("PromptWaiting 1 ChangeICGases");
    QTRY_VERIFY(heard.contains("ChangeICGases"));
    // The operator acknowledged: the next answer says no prompt is open.
    runState = QStringLiteral("running entry=2 count=3 prompts=0 end=2030-01-01T10:00:00+09:00 stage=Scanning");
    // No event is sent for the acknowledgement; the link only learns it from a later GetRunState
    // answer, hence the retrying check.
    QTRY_VERIFY(rig.link->live().openPrompts.isEmpty());
    QTRY_COMPARE(rig.link->live().entry, 2);

    const Reply r = rig.client->get(QStringLiteral("/api/now?bl=BL1"));
    const QJsonObject now = jsonOf(r.body);
    QCOMPARE(now.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    // The events sent so far are listed in the reply.
    QVERIFY(now.value(QStringLiteral("events")).toArray().size() >= 3);
    QCOMPARE(now.value(QStringLiteral("count")).toInt(), 3);

    // No heartbeat any more: gone within three intervals, and the pages hear it.
    heard.clear();
    // Stops answering GetRunState while the socket stays open, so only the missing heartbeats can
    // mark the link gone.
    QObject::disconnect(&pravix, nullptr, &pravix, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(rig.link->isGone(), 5000);
    QTRY_VERIFY(heard.contains("\"state\":\"gone\""));
    pravix.abort();
}

namespace {

// A record with one finished run of two entries (the second retaken) and a
// data check of each, written through the program's own recorder.
void writeRecord(const QString &db, const QString &dataName)
{
    // Writes through the same recorder the program uses, so the reader sees a real record layout.
    RunRecord record;
    record.setBatchInterval(20);
    QVERIFY(record.open(db));
    ScheduleEntry a, b;
    a.sampleId = QStringLiteral("Cu foil");
    a.dataFile = dataName;
    b.sampleId = QStringLiteral("CuO");
    b.dataFile = QStringLiteral("CuO-0001.dat");
    RecordedSchedule s;
    s.file = QStringLiteral("night.csv");
    // Three rows for two entries; the third, with false, is the one reported as "skipped" by
    // recordPages.
    s.entries = {{0, true, a.toFieldList()}, {1, true, b.toFieldList()}, {2, false, b.toFieldList()}};
    record.runStarted(s, false);
    record.entryStarted(0, a.toFieldList(), QStringLiteral("k"));
    DataQualityRecord q;
    // The recorded path lies outside the data folder; only its file name is used when the spectrum
    // is looked up.
    q.file = QStringLiteral("/elsewhere/") + dataName;
    q.verdict = QStringLiteral("good");
    record.dataChecked(0, 1, q);
    record.entryEnded(0, RunRecord::Finished);
    record.entryStarted(1, b.toFieldList(), QStringLiteral("k"));
    record.entryRetaken(1, QStringLiteral("the beam was lost"));
    DataQualityRecord p;
    // This entry's recorded file points out of the data folder; spectrumStaysInDataDir expects 404
    // for it.
    p.file = QStringLiteral("../../../etc/passwd");
    p.verdict = QStringLiteral("poor");
    p.reasons = {QStringLiteral("edge step 0.1 below 0.2"), QStringLiteral("noise 0.05 above 0.03")};
    record.dataChecked(1, 2, p);
    record.entryEnded(1, RunRecord::Finished);
    record.runEnded(RunRecord::Finished);
    // Waits up to 5000 ms for the batched writes to reach the database before a reader opens it.
    QVERIFY(record.flush(5000));
}

} // namespace

void tst_WebServer::recordPages()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("history.sqlite"));
    writeRecord(db, QStringLiteral("Cu-0001.dat"));
    BeamlineConfig c;
    c.name = QStringLiteral("BL1");
    c.problem = QStringLiteral("not connected in this test");
    c.historyDb = db;
    Rig rig(std::nullopt, c);
    Reply r = rig.client->get(QStringLiteral("/api/schedule?bl=BL1"));
    QCOMPARE(r.status, 200);
    const QJsonObject run = jsonOf(r.body);
    QCOMPARE(run.value(QStringLiteral("outcome")).toString(), QStringLiteral("finished"));
    const QJsonArray entries = run.value(QStringLiteral("entries")).toArray();
    // One row per schedule line: the first done, the second retaken, the third skipped.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0)[QStringLiteral("state")].toString(), QStringLiteral("done"));
    QCOMPARE(entries.at(0)[QStringLiteral("verdict")].toString(), QStringLiteral("good"));
    QCOMPARE(entries.at(0)[QStringLiteral("sample")].toString(), QStringLiteral("Cu foil"));
    QCOMPARE(entries.at(1)[QStringLiteral("state")].toString(), QStringLiteral("retaken"));
    QCOMPARE(entries.at(1)[QStringLiteral("verdict")].toString(), QStringLiteral("poor"));
    QCOMPARE(entries.at(1)[QStringLiteral("reasons")].toArray().size(), 2);
    QCOMPARE(entries.at(2)[QStringLiteral("state")].toString(), QStringLiteral("skipped"));

    r = rig.client->get(QStringLiteral("/api/history?bl=BL1"));
    QCOMPARE(r.status, 200);
    QCOMPARE(jsonOf(r.body).value(QStringLiteral("runs")).toArray().size(), 1);
    // The filters: outcome, a text in the file or a sample (as it is, never a pattern), the last days.
    const QList<QPair<QString, int>> filters = {
            {QStringLiteral("outcome=stopped"), 0},   {QStringLiteral("outcome=finished&days=1"), 1},
            {QStringLiteral("text=NIGHT"), 1},        {QStringLiteral("text=cuo"), 1},
            {QStringLiteral("text=%25"), 0},          {QStringLiteral("text=_"), 0},
            {QStringLiteral("text=x'%20OR%201=1"), 0}, {QStringLiteral("outcome=unfinished"), 0}};
    for (const auto &f : filters) {
        r = rig.client->get(QStringLiteral("/api/history?bl=BL1&") + f.first);
        QVERIFY2(r.status == 200 && jsonOf(r.body).value(QStringLiteral("runs")).toArray().size() == f.second,
                 qPrintable(f.first + QLatin1Char(' ') + QString::fromUtf8(r.body)));
    }
    r = rig.client->get(QStringLiteral("/api/history?bl=BL1&format=csv"));
    // The CSV export lists the schedule file name.
    QVERIFY(r.type.startsWith("text/csv"));
    QVERIFY(r.body.contains("night.csv"));
    // Anything in a parameter that is no number is left at its default.
    QCOMPARE(rig.client->get(QStringLiteral("/api/history?bl=BL1&last=-5&days=abc")).status, 200);
    // The summary is built by the reader in the background, so the check retries until it appears.
    QTRY_VERIFY(rig.server->beamlineJson(0).value(QStringLiteral("record")).toObject().contains(QStringLiteral("retakes")));
    QCOMPARE(rig.server->beamlineJson(0)[QStringLiteral("record")][QStringLiteral("retakes")].toInt(), 1);

    // No record at all: the pages say the record cannot be read.
    BeamlineConfig none = c;
    none.historyDb = dir.filePath(QStringLiteral("missing.sqlite"));
    Rig empty(std::nullopt, none);
    // A database that does not exist gives 503, and reading it must not create the file.
    QCOMPARE(empty.client->get(QStringLiteral("/api/schedule?bl=BL1")).status, 503);
    QVERIFY(!QFileInfo::exists(none.historyDb));
}

// A run going on: the plan of the entries still to come says when the
// operator is needed next (a change of element asks for the chamber gases).
void tst_WebServer::operatorNeededNext()
{
    // The set-up changes come from the example configuration's tables.
    QVERIFY(loadExampleSetup());
    // The record is written inside its own block so the recorder is closed before the Rig opens
    // the database.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("history.sqlite"));
    {
        RunRecord record;
        record.setBatchInterval(20);
        QVERIFY(record.open(db));
        ScheduleEntry cu, ni;
        cu.sampleId = QStringLiteral("Cu foil");
        ni.sampleId = QStringLiteral("Ni foil");
        ni.targetElm = QStringLiteral("Ni");
        RecordedSchedule s;
        s.file = QStringLiteral("night.csv");
        // Two Cu entries then one Ni entry; only the first has started.
        s.entries = {{0, true, cu.toFieldList()}, {1, true, cu.toFieldList()}, {2, true, ni.toFieldList()}};
        record.runStarted(s, false);
        record.entryStarted(0, cu.toFieldList(), QStringLiteral("k"));
        QVERIFY(record.flush(5000));
    }
    BeamlineConfig c;
    c.name = QStringLiteral("BL1");
    c.problem = QStringLiteral("not connected in this test");
    c.historyDb = db;
    Rig rig(std::nullopt, c);
    QTRY_VERIFY(rig.server->beamlineJson(0)[QStringLiteral("record")].toObject().contains(QStringLiteral("run")));
    const QJsonObject summary = rig.server->beamlineJson(0)[QStringLiteral("record")].toObject();
    QCOMPARE(summary[QStringLiteral("current")][QStringLiteral("sample")].toString(), QStringLiteral("Cu foil"));
    const QJsonObject next = summary[QStringLiteral("operatorNext")].toObject();
    // Entries are counted from 1 here, so 3 is the Ni row at index 2.
    QVERIFY2(next[QStringLiteral("entry")].toInt() == 3, QJsonDocument(summary).toJson().constData());
    QVERIFY(QDateTime::fromString(next[QStringLiteral("at")].toString(), Qt::ISODateWithMs) > QDateTime::currentDateTime());
}

void tst_WebServer::spectrumStaysInDataDir()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("data")));
    const QString dataDir = dir.filePath(QStringLiteral("data"));
    QVERIFY(harness::writeFile(dataDir + QStringLiteral("/Cu-0001.dat"), dataFile()));
    QVERIFY(harness::writeFile(dir.filePath(QStringLiteral("outside.dat")), dataFile()));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.dat")), dataDir + QStringLiteral("/link.dat")));
    // A link to a file outside the folder, "..", a relative path out and a Windows-style path all
    // give an empty result.
    QCOMPARE(RecordReaderWorker::dataFileInside(dataDir, QStringLiteral("link.dat")), QString());
    QCOMPARE(RecordReaderWorker::dataFileInside(dataDir, QStringLiteral("..")), QString());
    QCOMPARE(RecordReaderWorker::dataFileInside(dataDir, QStringLiteral("../outside.dat")), QString());
    QCOMPARE(RecordReaderWorker::dataFileInside(dataDir, QStringLiteral("C:\\x\\..\\outside.dat")), QString());
    // An absolute path from elsewhere is accepted because only its name is looked for, and
    // Cu-0001.dat exists in the folder.
    QVERIFY(!RecordReaderWorker::dataFileInside(dataDir, QStringLiteral("/somewhere/Cu-0001.dat")).isEmpty());

    const QString db = dir.filePath(QStringLiteral("history.sqlite"));
    writeRecord(db, QStringLiteral("Cu-0001.dat"));
    BeamlineConfig c;
    c.name = QStringLiteral("BL1");
    c.problem = QStringLiteral("not connected in this test");
    c.historyDb = db;
    c.dataDir = dataDir;
    Rig rig(std::nullopt, c);
    Reply r = rig.client->get(QStringLiteral("/api/spectrum?bl=BL1&entry=1"));
    QCOMPARE(r.status, 200);
    const QJsonObject s = jsonOf(r.body);
    // All 200 points of dataFile() come back, with the edge found within 10 eV of the 8979 eV
    // step.
    QCOMPARE(s.value(QStringLiteral("energy")).toArray().size(), 200);
    QCOMPARE(s.value(QStringLiteral("normalized")).toArray().size(), 200);
    QCOMPARE(s.value(QStringLiteral("verdict")).toString(), QStringLiteral("good"));
    QVERIFY(std::abs(s.value(QStringLiteral("e0")).toDouble() - 8979) < 10);
    // The second entry's recorded file points out of the folder: its name alone is looked for there.
    QCOMPARE(rig.client->get(QStringLiteral("/api/spectrum?bl=BL1&entry=2")).status, 404);
    // A path in the request is no parameter at all.
    r = rig.client->get(QStringLiteral("/api/spectrum?bl=BL1&entry=1&file=../outside.dat"));
    // The file parameter is ignored; the entry's recorded name is used.
    QCOMPARE(jsonOf(r.body).value(QStringLiteral("file")).toString(), QStringLiteral("Cu-0001.dat"));
    // An entry number the record does not have gives 404.
    QCOMPARE(rig.client->get(QStringLiteral("/api/spectrum?bl=BL1&entry=9")).status, 404);
}

// Provides main with a QCoreApplication, whose event loop the network replies and QTRY checks rely
// on.
QTEST_GUILESS_MAIN(tst_WebServer)
#include "tst_webserver.moc"
