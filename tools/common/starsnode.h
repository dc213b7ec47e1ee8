#pragma once

// The STARS side of a simulated node: connects to the server, logs in with
// the key its key file gives for the challenge, hands on every line received
// after the login, and tries again every second while the server is away.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

class StarsNode : public QObject
{
    Q_OBJECT

public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 6057;
        QString name;
        QString keyFile;
    };

    explicit StarsNode(const Options &options, QObject *parent = nullptr);
    ~StarsNode() override;

    void start();
    bool isReady() const { return state == State::Ready; }
    const QString &name() const { return opt.name; }
    // Writes one line (LF added) once logged in; false while logged out.
    bool writeLine(const QByteArray &line);

signals:
    void loggedIn();
    // One line after the login, without CR and LF.
    void lineReceived(const QByteArray &line);

private:
    enum class State { Offline, AwaitChallenge, AwaitAcceptance, Ready };

    void connectToServer();
    void lostConnection();
    void readLines();
    void sendKey(const QByteArray &challengeLine);

    Options opt;
    QTcpSocket socket;
    QTimer retryTimer;
    State state = State::Offline;
    bool reportedUnreachable = false;
};
