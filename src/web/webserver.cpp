/*
 * Serves the web view over HTTP. handleRequest applies per-address rate, URL, body and method
 * limits, looks up the session cookie and passes each request to route, which chooses a page, an
 * asset, a JSON answer, a login step, a stop command or an event stream. Live state flows from
 * each BeamlineLink's changed signal into a per-beamline dirty flag; a 20 ms single-shot timer
 * then gathers every dirty beamline into Server-Sent Events written to all open streams. Record
 * queries are asynchronous: ask parks a responder under a fresh token, and RecordReader's answered
 * signal completes it later. Summary requests share that token counter but refresh the cached
 * per-beamline record summary instead.
 */
#include "webserver.h"

#include "beamlinelink.h"
#include "recordreader.h"
#include "webdebug.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

using Status = QHttpServerResponder::StatusCode;

// The pages are one document; the script shows the page the path names.
const QStringList pagePaths = {QStringLiteral("/"), QStringLiteral("/now"), QStringLiteral("/floor"),
                               QStringLiteral("/schedule"), QStringLiteral("/spectrum"),
                               QStringLiteral("/history"), QStringLiteral("/login")};

// Every file the server hands out, by its path: nothing else is ever read.
struct Asset {
    const char *path;
    const char *resource;
    const char *type;
};
const Asset assets[] = {
    {"/assets/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/assets/style.css", ":/web/style.css", "text/css; charset=utf-8"},
    {"/assets/icon.svg", ":/web/icon.svg", "image/svg+xml"},
};

QByteArray randomHex(int bytes)
{
    // The system generator fills the buffer as 32-bit words, and toHex doubles the length, so
    // randomHex(32) gives the 64 hex characters used for session ids and CSRF tokens.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + bytes));
    return raw.toHex();
}

QJsonValue timeJson(const QDateTime &t)
{
    // An invalid time becomes JSON null. A valid one is shifted to offset 0 and written as ISO
    // 8601 with milliseconds, so every time the pages receive is in UTC.
    return t.isValid() ? QJsonValue(t.toOffsetFromUtc(0).toString(Qt::ISODateWithMs)) : QJsonValue();
}

// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // Different lengths return at once, so only the length can show in the timing. An empty secret
    // never matches, so a missing header or an empty token never passes.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    // Every byte pair is XORed and ORed into diff with no early exit; diff stays 0 only when all
    // bytes agree.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

// IPv4-mapped IPv6 addresses collapse to the plain IPv4 text. A client therefore has one key in
// the rate buckets and the login failures, whichever form the socket reports.
QString addressKey(const QHostAddress &a)
{
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : a.toString();
}

} // namespace

WebServer::WebServer(const QList<Beamline> &beamlines, std::optional<WebUsers> users, QObject *parent)
    : QAbstractHttpServer(parent)
    , lines(beamlines)
    , users(std::move(users))
{
    // summaries and dirty stay index-aligned with lines, one entry per beamline, appended before
    // any signal can refer to index i.
    for (int i = 0; i < lines.size(); ++i) {
        summaries.append(QJsonObject());
        dirty.append(false);
        // Each beamline's index is captured in the lambda, so every later handler works by
        // position in lines.
        connect(lines.at(i).link, &BeamlineLink::changed, this, [this, i](const QString &event) {
            beamlineChanged(i);
            // What the record adds (prompt texts, verdicts, failed entries)
            // follows an event; a heartbeat changes none of it.
            if (!event.isEmpty() && event != QLatin1String("Heartbeat") && lines.at(i).reader) {
                // The token is registered in summaryTokens before the request goes out, so
                // answered treats the reply as a summary and not as a pending HTTP answer.
                const quint64 token = nextToken++;
                summaryTokens.insert(token, i);
                // The record's worker writes within a fraction of a second.
                QTimer::singleShot(400, this, [this, i, token] { lines.at(i).reader->requestSummary(token); });
            }
        });
        // Only beamlines with a reader can answer, so only those are connected to answered.
        if (lines.at(i).reader)
            connect(lines.at(i).reader, &RecordReader::answered, this, &WebServer::answered);
    }
    // The push timer is single-shot and started only when idle, so changes arriving within 20 ms
    // are coalesced into one write per stream.
    pushTimer.setSingleShot(true);
    pushTimer.setInterval(20);
    connect(&pushTimer, &QTimer::timeout, this, &WebServer::pushPending);
    connect(&keepAlive, &QTimer::timeout, this, &WebServer::keepStreamsAlive);
    // Every 15 s, streams get a comment line, and expired sessions, login failures and idle
    // buckets are pruned.
    keepAlive.start(15000);
    connect(&summaryTimer, &QTimer::timeout, this, &WebServer::refreshSummaries);
    // Summaries are polled every 5 s. The zero-delay shot asks once at the first event-loop turn,
    // so early page loads need not wait for the first poll.
    summaryTimer.start(5000);
    QTimer::singleShot(0, this, &WebServer::refreshSummaries);
}

WebServer::~WebServer() = default;

void WebServer::refreshSummaries()
{
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).reader)
            continue;
        // Summary and HTTP query tokens come from the same counter, so the two kinds never collide
        // in answered.
        const quint64 token = nextToken++;
        summaryTokens.insert(token, i);
        lines.at(i).reader->requestSummary(token);
    }
}

int WebServer::beamlineIndex(const QString &name) const
{
    // Names are matched in order, so with duplicate names the first wins; no match returns -1.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).link->config().name == name)
            return i;
    }
    // One beamline needs no name.
    return name.isEmpty() && lines.size() == 1 ? 0 : -1;
}

QJsonObject WebServer::beamlineJson(int index) const
{
    const BeamlineLink *link = lines.at(index).link;
    const BeamlineLive &live = link->live();
    // When the link is gone, "state" reads "gone", while runState keeps the last state reported.
    const bool gone = link->isGone();
    const double ago = link->heardAgoSeconds();
    const double hb = link->config().heartbeatS;
    QJsonArray prompts;
    for (const BeamlineLive::Prompt &p : live.openPrompts)
        prompts.append(QJsonObject{{QStringLiteral("entry"), p.entry},
                                   {QStringLiteral("kind"), p.kind},
                                   {QStringLiteral("since"), timeJson(p.since)}});
    QJsonArray events;
    for (const BeamlineLive::Event &e : live.events)
        events.append(QJsonObject{{QStringLiteral("at"), timeJson(e.at)}, {QStringLiteral("text"), e.text}});
    // Example for stalled: with heartbeatS 10, a beamline last heard 16 s ago gives 16 > 15, so it
    // is stalled; at 14 s it is not. heardAgo is null whenever heardAgoSeconds returns a negative
    // value.
    QJsonObject o{{QStringLiteral("name"), link->config().name},
                  {QStringLiteral("state"), gone ? QStringLiteral("gone") : live.state},
                  {QStringLiteral("runState"), live.state},
                  {QStringLiteral("gone"), gone},
                  // Heard, but the heartbeat is overdue: Pravix may hang.
                  {QStringLiteral("stalled"), !gone && ago > 1.5 * hb},
                  {QStringLiteral("connected"), live.connected},
                  {QStringLiteral("present"), live.present},
                  {QStringLiteral("heardAt"), timeJson(live.lastHeard)},
                  {QStringLiteral("heardAgo"), ago < 0 ? QJsonValue() : QJsonValue(ago)},
                  {QStringLiteral("heartbeatS"), hb},
                  {QStringLiteral("entry"), live.entry},
                  {QStringLiteral("count"), live.count},
                  {QStringLiteral("stage"), live.stage},
                  {QStringLiteral("end"), timeJson(live.end)},
                  {QStringLiteral("prompts"), live.prompts},
                  {QStringLiteral("openPrompts"), prompts},
                  {QStringLiteral("error"), live.error},
                  {QStringLiteral("events"), events},
                  {QStringLiteral("record"), summaries.value(index)},
                  {QStringLiteral("spectra"), !link->config().dataDir.isEmpty()},
                  {QStringLiteral("now"), timeJson(QDateTime::currentDateTimeUtc())}};
    // The "problem" key is present only when the configuration reports a problem.
    if (!link->config().problem.isEmpty())
        o.insert(QStringLiteral("problem"), link->config().problem);
    return o;
}

QByteArray WebServer::streamEvent(int index) const
{
    // Forms one SSE frame: an event line named beamline, the compact JSON on a single data line,
    // and a blank line that ends the event. Compact output has no newlines, which a single data
    // line requires.
    return "event: beamline\ndata: " + QJsonDocument(beamlineJson(index)).toJson(QJsonDocument::Compact) + "\n\n";
}

void WebServer::beamlineChanged(int index)
{
    // Only marks the beamline. The JSON is built at push time, so several changes within the 20 ms
    // window send the latest state once.
    dirty[index] = true;
    if (!pushTimer.isActive())
        pushTimer.start();
}

void WebServer::pushPending()
{
    // All dirty beamlines are concatenated into one buffer, so each stream gets a single write.
    QByteArray text;
    for (int i = 0; i < lines.size(); ++i) {
        if (dirty.at(i)) {
            dirty[i] = false;
            text += streamEvent(i);
        }
    }
    // When nothing is dirty, the function returns before the stream list is walked, so no streams
    // are pruned on that pass.
    if (text.isEmpty())
        return;
    for (auto it = streams.begin(); it != streams.end();) {
        // A stream whose socket object was deleted (the QPointer is null) or that is no longer
        // connected is removed. erase returns the next iterator, which is why ++it is skipped on
        // that path.
        if (!it->socket || it->socket->state() != QAbstractSocket::ConnectedState) {
            it = streams.erase(it);
            continue;
        }
        // A reader that takes nothing for long is dropped rather than buffered without end.
        if (it->socket->bytesToWrite() > 4 * 1024 * 1024) {
            it->socket->abort();
            it = streams.erase(it);
            continue;
        }
        it->socket->write(text);
        ++it;
    }
}

void WebServer::keepStreamsAlive()
{
    for (auto it = streams.begin(); it != streams.end();) {
        if (!it->socket || it->socket->state() != QAbstractSocket::ConnectedState) {
            it = streams.erase(it);
            continue;
        }
        // An SSE comment line, which browsers ignore, gives idle streams traffic every 15 s.
        it->socket->write(": keep-alive\n\n");
        ++it;
    }
    // Sessions and counters of the past are forgotten.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // sessionOf already rejects expired sessions, so pruning here only bounds the size of the
    // hash.
    for (auto it = sessions.begin(); it != sessions.end();)
        it = it->expires < now ? sessions.erase(it) : std::next(it);
    for (auto it = failures.begin(); it != failures.end();)
        it = it->since.elapsed() > limits.failedLoginWindowS * 1000 ? failures.erase(it) : std::next(it);
    for (auto it = buckets.begin(); it != buckets.end();)
        it = it->since.elapsed() > 60000 ? buckets.erase(it) : std::next(it);
}

QString WebServer::languageOf(const QByteArray &acceptLanguage, const QByteArray &cookie)
{
    // A lang cookie of exactly ja or en wins outright; any other value falls through to
    // Accept-Language.
    const QByteArray chosen = cookieValue(cookie, "lang");
    if (chosen == "ja" || chosen == "en")
        return QString::fromLatin1(chosen);
    // The first language the browser names that we have; q-values in order of preference.
    double best = -1;
    QString lang = QStringLiteral("en");
    // Example: "fr, ja;q=0.8, en;q=0.5" skips fr, takes ja because 0.8 beats -1, and keeps ja
    // because 0.5 is lower. The test is strictly greater, so ties keep the earlier tag. A
    // malformed q counts as 0. With no ja or en tag the result stays en.
    for (const QByteArray &part : acceptLanguage.split(',')) {
        const QList<QByteArray> items = part.trimmed().split(';');
        const QByteArray tag = items.value(0).trimmed().toLower();
        double q = 1;
        for (int i = 1; i < items.size(); ++i) {
            const QByteArray p = items.at(i).trimmed();
            if (p.startsWith("q=")) {
                bool ok = false;
                q = p.mid(2).toDouble(&ok);
                if (!ok)
                    q = 0;
            }
        }
        // Tags are lowercased first, so the primary language matches in any case: "JA-jp" and
        // "en-GB" both count.
        const bool ja = tag == "ja" || tag.startsWith("ja-");
        const bool en = tag == "en" || tag.startsWith("en-");
        if ((ja || en) && q > best) {
            best = q;
            lang = ja ? QStringLiteral("ja") : QStringLiteral("en");
        }
    }
    return lang;
}

QByteArray WebServer::cookieValue(const QByteArray &header, const QByteArray &name)
{
    // Each part is trimmed and its name compared exactly up to the first '='. The first match
    // wins, and its value is returned raw, neither unquoted nor decoded. Parts with no '=', or
    // with '=' first, are skipped.
    for (const QByteArray &part : header.split(';')) {
        const QByteArray p = part.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq) == name)
            return p.mid(eq + 1);
    }
    return QByteArray();
}

bool WebServer::allowRequest(const QHostAddress &address)
{
    // Keeps a token bucket per address key. A new bucket starts full at burst. Each later request
    // adds elapsed seconds × requestsPerSecond, capped at burst, then spends one. With the
    // defaults, about 400 rapid requests pass before refusals begin, and each further 0.1 s allows
    // about five more.
    Bucket &b = buckets[addressKey(address)];
    if (!b.since.isValid()) {
        b.tokens = limits.burst;
        b.since.start();
    } else {
        // restart returns the milliseconds since the previous request and resets the clock, so
        // refill is measured between consecutive requests.
        b.tokens = qMin(limits.burst, b.tokens + b.since.restart() / 1000.0 * limits.requestsPerSecond);
    }
    // A refused request spends no token, but its elapsed time has already been folded in by
    // restart.
    if (b.tokens < 1)
        return false;
    b.tokens -= 1;
    return true;
}

const WebServer::Session *WebServer::sessionOf(const QHttpServerRequest &request)
{
    // The session id comes only from the pravix_session cookie. The returned pointer points into
    // sessions, so it is valid only until that hash is next changed, for example by login or
    // logout.
    const QByteArray id = cookieValue(request.value("Cookie"), "pravix_session");
    if (id.isEmpty())
        return nullptr;
    const auto it = sessions.constFind(id);
    if (it == sessions.cend() || it->expires < QDateTime::currentDateTimeUtc())
        return nullptr;
    return &*it;
}

void WebServer::send(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QByteArray &body,
                     const QByteArray &contentType, const QList<QPair<QByteArray, QByteArray>> &extra)
{
    // Every plain reply goes through here, so all of them carry no-store and the same security
    // headers. Content-Length is the full body size even for HEAD, whose body is then written
    // empty.
    QHttpServerResponder r = makeResponder(request, socket);
    r.writeStatusLine(Status(status));
    r.writeHeader("Content-Type", contentType);
    r.writeHeader("Content-Length", QByteArray::number(body.size()));
    r.writeHeader("Cache-Control", "no-store");
    r.writeHeader("X-Content-Type-Options", "nosniff");
    r.writeHeader("X-Frame-Options", "DENY");
    r.writeHeader("Referrer-Policy", "no-referrer");
    r.writeHeader("Content-Security-Policy",
                  "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                  "frame-ancestors 'none'; form-action 'self'");
    for (const auto &h : extra)
        r.writeHeader(h.first, h.second);
    r.writeBody(request.method() == QHttpServerRequest::Method::Head ? QByteArray() : body);
}

void WebServer::sendJson(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QJsonObject &o)
{
    send(request, socket, status, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
}

void WebServer::sendError(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QString &text)
{
    sendJson(request, socket, status, {{QStringLiteral("error"), text}});
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    sendError(request, socket, 404, QStringLiteral("not found"));
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The checks run in this order: rate, URL length, body size, method. Each refused request
    // still spends a rate token. Every branch returns true, marking the request as handled here.
    if (!allowRequest(request.remoteAddress())) {
        // Retry-After asks the client to wait 5 seconds before trying again.
        send(request, socket, 429, "too many requests\n", "text/plain", {{"Retry-After", "5"}});
        return true;
    }
    if (request.url().toEncoded().size() > limits.maxUrlBytes) {
        sendError(request, socket, 414, QStringLiteral("the address is too long"));
        return true;
    }
    if (request.body().size() > limits.maxBodyBytes) {
        sendError(request, socket, 413, QStringLiteral("the request is too large"));
        return true;
    }
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head
        && method != QHttpServerRequest::Method::Post) {
        send(request, socket, 405, "method not allowed\n", "text/plain", {{"Allow", "GET, HEAD, POST"}});
        return true;
    }
    // The session is looked up for every request that passed the limits, and route decides what it
    // permits.
    const Session *session = sessionOf(request);
    route(request, socket, session);
    return true;
}

void WebServer::route(const QHttpServerRequest &request, QTcpSocket *socket, const Session *session)
{
    const QString path = request.url().path();
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    // Assets are served before any login check, so the login page can load its script and style
    // without a session.
    if (!post && path.startsWith(QLatin1String("/assets/"))) {
        asset(request, socket, path);
        return;
    }
    // /login needs no session: GET returns the page and POST checks the form.
    if (path == QLatin1String("/login")) {
        if (post)
            login(request, socket);
        else
            page(request, socket, session);
        return;
    }
    // With users, nothing but the login form and its assets without a session.
    if (users && !session) {
        // API callers get a 401 JSON error, while page requests are redirected with 303 to /login.
        if (path.startsWith(QLatin1String("/api/")))
            sendError(request, socket, 401, QStringLiteral("log in first"));
        else
            send(request, socket, 303, QByteArray(), "text/plain", {{"Location", "/login"}});
        return;
    }
    // Only /logout and /api/stop accept POST; any other POST path gets 404 here, after the session
    // check.
    if (post) {
        if (path == QLatin1String("/logout"))
            logout(request, socket);
        else if (path == QLatin1String("/api/stop"))
            stop(request, socket, session);
        else
            sendError(request, socket, 404, QStringLiteral("not found"));
        return;
    }
    if (pagePaths.contains(path)) {
        page(request, socket, session);
    } else if (path == QLatin1String("/api/me")) {
        // Without a session, the reply says viewer and carries no user or csrf. With one, it hands
        // out the CSRF token that /api/stop requires back.
        QJsonArray names;
        for (const Beamline &b : std::as_const(lines))
            names.append(b.link->config().name);
        QJsonObject o{{QStringLiteral("logins"), bool(users)},
                      {QStringLiteral("beamlines"), names},
                      {QStringLiteral("lang"), languageOf(request.value("Accept-Language"), request.value("Cookie"))}};
        if (session) {
            o.insert(QStringLiteral("user"), session->user);
            o.insert(QStringLiteral("role"), WebUsers::roleName(session->role));
            o.insert(QStringLiteral("csrf"), QString::fromLatin1(session->csrf));
        } else {
            o.insert(QStringLiteral("role"), QStringLiteral("viewer"));
        }
        sendJson(request, socket, 200, o);
    } else if (path == QLatin1String("/api/floor")) {
        QJsonArray rows;
        for (int i = 0; i < lines.size(); ++i)
            rows.append(beamlineJson(i));
        sendJson(request, socket, 200, {{QStringLiteral("beamlines"), rows}});
    } else if (path == QLatin1String("/api/now")) {
        // bl is fully decoded. A missing or empty bl resolves only when exactly one beamline is
        // served.
        const int i = beamlineIndex(request.query().queryItemValue(QStringLiteral("bl"), QUrl::FullyDecoded));
        if (i < 0)
            sendError(request, socket, 404, QStringLiteral("no such beamline"));
        else
            sendJson(request, socket, 200, beamlineJson(i));
    } else if (path == QLatin1String("/api/events")) {
        // openStream keeps this connection's responder in streams, and pushPending and
        // keepStreamsAlive write to its socket later.
        openStream(request, socket);
    } else if (path == QLatin1String("/api/schedule") || path == QLatin1String("/api/history")
               || path == QLatin1String("/api/spectrum")) {
        // path.mid(5) strips "/api/", leaving schedule, history or spectrum for ask.
        ask(request, socket, path.mid(5));
    } else {
        sendError(request, socket, 404, QStringLiteral("not found"));
    }
}

void WebServer::page(const QHttpServerRequest &request, QTcpSocket *socket, const Session *session)
{
    Q_UNUSED(session);
    // The page is read from the resources on every request, and %LANG% is replaced with the
    // request's language. The session is not used, so every visitor gets the same HTML.
    QFile file(QStringLiteral(":/web/index.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        sendError(request, socket, 500, QStringLiteral("the page is missing from the program"));
        return;
    }
    QByteArray html = file.readAll();
    const QString lang = languageOf(request.value("Accept-Language"), request.value("Cookie"));
    html.replace("%LANG%", lang.toLatin1());
    send(request, socket, 200, html, "text/html; charset=utf-8");
}

void WebServer::asset(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path)
{
    // Only the paths listed in assets are read. A listed path whose resource cannot be opened
    // falls through to the same 404 as an unknown path.
    for (const Asset &a : assets) {
        if (path == QLatin1String(a.path)) {
            QFile file(QString::fromLatin1(a.resource));
            if (file.open(QIODevice::ReadOnly)) {
                send(request, socket, 200, file.readAll(), a.type);
                return;
            }
        }
    }
    sendError(request, socket, 404, QStringLiteral("not found"));
}

void WebServer::login(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Without users there is nothing to log into, so a POST to /login just redirects to /.
    if (!users) {
        send(request, socket, 303, QByteArray(), "text/plain", {{"Location", "/"}});
        return;
    }
    const QString key = addressKey(request.remoteAddress());
    Failures &f = failures[key];
    // Failures are counted per address key in a window that starts at the first failure and resets
    // once it has passed. With the defaults, after five wrong passwords within 300 s, later tries
    // are refused without checking until 300 s after the first failure.
    if (f.since.isValid() && f.since.elapsed() > limits.failedLoginWindowS * 1000) {
        f.count = 0;
        f.since.invalidate();
    }
    if (f.count >= limits.failedLoginsPerWindow) {
        send(request, socket, 303, QByteArray(), "text/plain", {{"Location", "/login?error=limit"}});
        return;
    }
    // The body is read as a form: '+' becomes a space before QUrlQuery decodes the %-escapes, as
    // browsers encode form fields. A literal plus in a password arrives as %2B and survives.
    const QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
    const QString name = form.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    const QByteArray password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded).toUtf8();
    const std::optional<WebUsers::User> user = users->check(name, password);
    if (!user) {
        if (!f.since.isValid())
            f.since.start();
        ++f.count;
        qCInfo(lcWeb) << "failed login from" << key;
        send(request, socket, 303, QByteArray(), "text/plain", {{"Location", "/login?error=1"}});
        return;
    }
    // A success clears the address's failures. The session id and its CSRF token are two
    // independent 64-hex-character random values. The session lasts sessionHours (12 by default),
    // both on the server and through the cookie's Max-Age.
    failures.remove(key);
    const QByteArray id = randomHex(32);
    sessions.insert(id, {user->name, user->role, randomHex(32),
                         QDateTime::currentDateTimeUtc().addSecs(qint64(limits.sessionHours) * 3600)});
    qCInfo(lcWeb) << "login of" << user->name << "from" << key;
    send(request, socket, 303, QByteArray(), "text/plain",
         {{"Location", "/"},
          {"Set-Cookie", "pravix_session=" + id + "; Path=/; HttpOnly; SameSite=Strict; Max-Age="
                                 + QByteArray::number(limits.sessionHours * 3600)}});
}

void WebServer::logout(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // An unknown or absent id removes nothing. The cookie is cleared either way through Max-Age=0.
    sessions.remove(cookieValue(request.value("Cookie"), "pravix_session"));
    send(request, socket, 303, QByteArray(), "text/plain",
         {{"Location", "/login"}, {"Set-Cookie", "pravix_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"}});
}

void WebServer::stop(const QHttpServerRequest &request, QTcpSocket *socket, const Session *session)
{
    // Without logins there is never a session, so stopping is always refused. With logins, the
    // caller must be an operator and must present the session's CSRF token.
    if (!session || session->role != WebUsers::Role::Operator) {
        sendError(request, socket, 403, QStringLiteral("only an operator may stop a run"));
        return;
    }
    const QUrlQuery form(QString::fromUtf8(request.body()));
    // The token may come in the X-CSRF-Token header or as a csrf form field. Either one matching
    // is enough, and since empty values never match, a request with neither is refused.
    if (!sameSecret(request.value("X-CSRF-Token"), session->csrf)
        && !sameSecret(form.queryItemValue(QStringLiteral("csrf")).toLatin1(), session->csrf)) {
        sendError(request, socket, 403, QStringLiteral("the request carries no valid token"));
        return;
    }
    const int i = beamlineIndex(form.queryItemValue(QStringLiteral("bl"), QUrl::FullyDecoded));
    const QString mode = form.queryItemValue(QStringLiteral("mode"));
    if (i < 0 || (mode != QLatin1String("after") && mode != QLatin1String("now"))) {
        sendError(request, socket, 400, QStringLiteral("bl and mode (after or now) expected"));
        return;
    }
    // Pravix checks our node and records who asked, from where.
    const QByteArray command = (mode == QLatin1String("after") ? "RemoteStopAfterEntry " : "RemoteStop ")
            + session->user.toUtf8() + ' ' + addressKey(request.remoteAddress()).toLatin1();
    // The reply is 202 because the stop is only handed to Pravix; it echoes the command that was
    // sent.
    if (!lines.at(i).link->sendToPravix(command)) {
        sendError(request, socket, 503, QStringLiteral("Pravix cannot be reached over STARS"));
        return;
    }
    qCInfo(lcWeb) << session->user << "asked" << lines.at(i).link->config().name << "to stop" << mode;
    sendJson(request, socket, 202, {{QStringLiteral("sent"), QString::fromUtf8(command)}});
}

void WebServer::openStream(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Streams from one address are counted by exact QHostAddress equality, not by addressKey.
    // Entries whose socket object has been deleted do not count.
    int fromThere = 0;
    for (const Stream &s : streams)
        fromThere += s.socket && s.address == request.remoteAddress() ? 1 : 0;
    if (fromThere >= limits.maxStreamsPerAddress) {
        send(request, socket, 429, "too many streams\n", "text/plain");
        return;
    }
    // The responder is kept in streams for the life of the connection. Its headers carry no
    // Content-Length, and later events are written straight to the socket.
    auto r = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    r->writeStatusLine(Status::Ok);
    r->writeHeader("Content-Type", "text/event-stream");
    r->writeHeader("Cache-Control", "no-store");
    // A reverse proxy must pass each event on at once.
    r->writeHeader("X-Accel-Buffering", "no");
    // "retry: 1000" sets the browser's reconnect delay to one second. Every beamline's current
    // state follows, so a new client starts complete without waiting for a change.
    QByteArray first = "retry: 1000\n\n";
    for (int i = 0; i < lines.size(); ++i)
        first += streamEvent(i);
    r->writeBody(first);
    streams.push_back({QPointer<QTcpSocket>(socket), std::move(r), request.remoteAddress()});
}

void WebServer::ask(const QHttpServerRequest &request, QTcpSocket *socket, const QString &what)
{
    const QUrlQuery query = request.query();
    const int i = beamlineIndex(query.queryItemValue(QStringLiteral("bl"), QUrl::FullyDecoded));
    if (i < 0) {
        sendError(request, socket, 404, QStringLiteral("no such beamline"));
        return;
    }
    RecordReader *reader = lines.at(i).reader;
    if (!reader) {
        sendError(request, socket, 404, QStringLiteral("this beamline has no run record"));
        return;
    }
    // Missing or non-numeric parameters take the fallback, and numbers are clamped: last=5000
    // becomes 1000, and entry=0 becomes 1.
    auto integer = [&query](const char *name, qint64 fallback, qint64 low, qint64 high) {
        bool ok = false;
        const qint64 v = query.queryItemValue(QString::fromLatin1(name)).toLongLong(&ok);
        return ok ? qBound(low, v, high) : fallback;
    };
    // The responder is created now but written only in answered. The socket is held through a
    // QPointer, so a client that has left is detected then.
    const quint64 token = nextToken++;
    Pending p;
    p.socket = socket;
    p.responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    if (what == QLatin1String("schedule")) {
        reader->requestSchedule(token, integer("run", 0, 0, std::numeric_limits<qint64>::max()));
    } else if (what == QLatin1String("spectrum")) {
        reader->requestSpectrum(token, integer("run", 0, 0, std::numeric_limits<qint64>::max()),
                                int(integer("entry", 1, 1, 100000)) - 1, int(integer("attempt", 0, 0, 1000)));
    } else {
        RecordReader::HistoryFilter f;
        f.last = int(integer("last", 50, 1, 1000));
        // The text filters are cut to 20 and 200 characters before they reach the reader.
        f.outcome = query.queryItemValue(QStringLiteral("outcome"), QUrl::FullyDecoded).left(20);
        f.text = query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded).left(200);
        f.days = int(integer("days", 0, 0, 100000));
        f.csv = query.queryItemValue(QStringLiteral("format")) == QLatin1String("csv");
        // csv is kept in Pending so answered can add the attachment header to the reply.
        p.csv = f.csv;
        reader->requestHistory(token, f);
    }
    pending.emplace(token, std::move(p));
}

void WebServer::answered(quint64 token, int status, const QByteArray &body, const QByteArray &contentType)
{
    // Summary tokens are checked first. Any status other than 200 is stored as {unreadable: true},
    // and a body that is not a JSON object parses to an empty object. The beamline is marked
    // changed only when its summary differs, so repeated identical polls push nothing.
    const auto s = summaryTokens.constFind(token);
    if (s != summaryTokens.cend()) {
        const int i = *s;
        summaryTokens.erase(s);
        const QJsonObject summary = status == 200 ? QJsonDocument::fromJson(body).object()
                                                  : QJsonObject{{QStringLiteral("unreadable"), true}};
        if (summary != summaries.value(i)) {
            summaries[i] = summary;
            beamlineChanged(i);
        }
        return;
    }
    auto it = pending.find(token);
    if (it == pending.end())
        return;
    // The entry is taken out before writing, so each token is answered at most once. If the client
    // has disconnected, the answer is dropped.
    Pending p = std::move(it->second);
    pending.erase(it);
    if (!p.socket || p.socket->state() != QAbstractSocket::ConnectedState)
        return;
    // This reply carries only no-store and nosniff among the headers send adds, plus the
    // attachment name for CSV.
    QHttpServerResponder &r = *p.responder;
    r.writeStatusLine(Status(status));
    r.writeHeader("Content-Type", contentType);
    r.writeHeader("Content-Length", QByteArray::number(body.size()));
    r.writeHeader("Cache-Control", "no-store");
    r.writeHeader("X-Content-Type-Options", "nosniff");
    if (p.csv)
        r.writeHeader("Content-Disposition", "attachment; filename=\"pravix-history.csv\"");
    r.writeBody(body);
}
