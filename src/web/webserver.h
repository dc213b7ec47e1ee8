#pragma once

#include "webusers.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class BeamlineLink;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;
class RecordReader;

// The web view's HTTP side on Qt HttpServer: the pages (from the program's
// resources), the JSON answers, the live updates as Server-Sent Events, the
// logins and the operators' two stops. Routing, sessions and limits are
// ours; the HTTP parsing is the library's.
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    struct Beamline {
        BeamlineLink *link = nullptr;
        RecordReader *reader = nullptr;   // nullptr: no record
    };

    // Limits of one address: requests per second on average, and the burst.
    struct Limits {
        double requestsPerSecond = 50;
        double burst = 400;
        int maxBodyBytes = 16 * 1024;
        int maxUrlBytes = 4096;
        int maxStreamsPerAddress = 100;
        int failedLoginsPerWindow = 5;
        int failedLoginWindowS = 300;
        int sessionHours = 12;
    };

    // users: nothing for a server on loopback without logins (read-only).
    WebServer(const QList<Beamline> &beamlines, std::optional<WebUsers> users, QObject *parent = nullptr);
    ~WebServer() override;

    void setLimits(const Limits &l) { limits = l; }

    // One beamline's state as the pages show it (the Now page, a Floor row).
    QJsonObject beamlineJson(int index) const;
    int streamCount() const { return int(streams.size()); }

    // The language of a request: a "lang" cookie, else Accept-Language; "ja" or "en".
    static QString languageOf(const QByteArray &acceptLanguage, const QByteArray &cookie);
    // A cookie's value in a Cookie header; empty when absent.
    static QByteArray cookieValue(const QByteArray &header, const QByteArray &name);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Session {
        QString user;
        WebUsers::Role role = WebUsers::Role::Viewer;
        QByteArray csrf;
        QDateTime expires;
    };
    struct Pending {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<QHttpServerResponder> responder;
        bool csv = false;
    };
    struct Stream {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<QHttpServerResponder> responder;
        QHostAddress address;
    };
    struct Bucket {
        double tokens = 0;
        QElapsedTimer since;
    };
    struct Failures {
        int count = 0;
        QElapsedTimer since;
    };

    void route(const QHttpServerRequest &request, QTcpSocket *socket, const Session *session);
    void page(const QHttpServerRequest &request, QTcpSocket *socket, const Session *session);
    void asset(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path);
    void login(const QHttpServerRequest &request, QTcpSocket *socket);
    void logout(const QHttpServerRequest &request, QTcpSocket *socket);
    void stop(const QHttpServerRequest &request, QTcpSocket *socket, const Session *session);
    void openStream(const QHttpServerRequest &request, QTcpSocket *socket);
    void ask(const QHttpServerRequest &request, QTcpSocket *socket, const QString &what);
    void answered(quint64 token, int status, const QByteArray &body, const QByteArray &contentType);
    void beamlineChanged(int index);
    void pushPending();
    void keepStreamsAlive();
    void refreshSummaries();

    void send(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QByteArray &body,
              const QByteArray &contentType, const QList<QPair<QByteArray, QByteArray>> &extra = {});
    void sendJson(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QJsonObject &o);
    void sendError(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QString &text);

    bool allowRequest(const QHostAddress &address);
    const Session *sessionOf(const QHttpServerRequest &request);
    int beamlineIndex(const QString &name) const;
    QByteArray streamEvent(int index) const;

    QList<Beamline> lines;
    std::optional<WebUsers> users;
    Limits limits;
    QHash<QByteArray, Session> sessions;
    QHash<QString, Bucket> buckets;
    QHash<QString, Failures> failures;
    std::vector<Stream> streams;
    std::map<quint64, Pending> pending;
    // The token of a summary request: the beamline it is for is token - summaryBase.
    QHash<quint64, int> summaryTokens;
    QList<QJsonObject> summaries;
    QList<bool> dirty;
    quint64 nextToken = 1;
    QTimer pushTimer;
    QTimer keepAlive;
    QTimer summaryTimer;
};
