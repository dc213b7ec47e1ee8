#pragma once

#include "amsg.h"
#include "msgtable.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpSocket;
class QTimer;

// This node's STARS client: logs in with a key from the key file, answers
// Hello/Help/IsBusy by itself, hands every other message on by kind and sends
// commands, answers and events. No widgets: the connection panel is a view of it.
class StarsClient : public QObject
{
    Q_OBJECT

public:
    // The connection state, as the panel shows it.
    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };

    explicit StarsClient(QObject *parent = nullptr);
    ~StarsClient() override;

    // The four settings; each read takes the value at that moment, so a
    // change takes effect at the next connection or the next line sent.
    void setHost(const QString &host) { hostName = host; }
    void setPort(const QString &port) { portText = port; }
    void setNodeName(const QString &name) { node = name; }
    void setKeyFile(const QString &path) { keyPath = path; }
    QString host() const { return hostName; }
    QString port() const { return portText; }
    QString nodeName() const { return node; }
    QString keyFile() const { return keyPath; }

    // The own message table.
    void addMsg(int id, const QString &msg, const QString &help);
    int msgId(const QString &msg) const;
    QString helpOf(const QString &msg) const;
    QString msgList() const;
    const QList<MsgEntry> &messages() const { return msgTable.entries(); }

    // A command this node answers by itself besides Hello, Help and IsBusy,
    // registered by whoever knows the answer: it joins the message table (so
    // Help lists and explains it), and a command of that name is answered
    // with answer's text instead of being passed on as anyAsk. Nothing is
    // registered unless asked, so the table stays as it is without it.
    using Answer = std::function<QString(const AMsg &)>;
    void addAnsweredMsg(int id, const QString &msg, const QString &help, const Answer &answer);

    // 0 Disconnected, 1 Connecting, 2 Connected.
    int connectionState() const { return state; }

    // After a logged-in connection is lost, connect and log in again every
    // seconds until it succeeds (STARS_RECONNECT_S); 0, the default, waits
    // for the operator's Connect. The operator's own Disconnect stays one.
    void setReconnectSeconds(double seconds);
    double reconnectSeconds() const { return reconnectS; }

signals:
    void starsIsReady();
    void starsIsNotReady();
    void anyAns(const AMsg &amsg);
    void anyEvent(const AMsg &amsg);
    void anyAsk(const AMsg &amsg);
    void log(const QString &message, const QColor &color = Qt::black);
    void vlog(const QString &message, const QColor &color = Qt::black);
    void sendingAnsToStars(const QString &ans);
    void sendingEventToStars(const QString &msg);
    void sendingAskToStars(const QString &msg);
    void stateChanged(int state);
    // An attempt to connect did not reach the server: "Cannot reach the
    // STARS server at host:port: why". Said once (also in red on log) until
    // a login succeeds or the operator presses Connect again.
    void unreachable(const QString &text);

public slots:
    // Closes the connection when logged in, opens one otherwise.
    void connectToStars();
    // Connects now, and with reconnection set keeps trying every as many
    // seconds until a login succeeds, as after a loss (start-up).
    void connectAndRetry();
    void setBusy(bool f);
    bool busy() const;
    void setLogSendingMsg(bool f);
    void sendOk(const AMsg &aMsg);
    void sendAns(const AMsg &aMsg, const QString &ans);
    void sendEvent(const QString &fromCh, const QString &event);
    // An event sent often and of no interest to the log (a heartbeat).
    void sendUnloggedEvent(const QString &fromCh, const QString &event);
    void sendCmd(const QString &fromCh, const QString &to, const QString &cmd);
    void sendCmdV(const QString &fromCh, const QString &to, const QString &cmd, const QString &val);
    bool isConnected() const;

private slots:
    void disconnectedFromStars();
    void receive();
    void socketError();

private:
    void setState(State s);
    bool sendKey(const QString &challenge);
    bool loadKeys();
    void dispatch(const QString &line);
    void answerBuiltIn(const AMsg &m);
    QString sendLine(const QString &line, bool logged = true);

    void open();

    QTcpSocket *socket = nullptr;
    QTimer *reconnectTimer = nullptr;
    double reconnectS = 0;
    bool closedByOperator = false;
    // The attempt under way reached the server; the failure to reach it was said.
    bool reached = false;
    bool unreachableSaid = false;
    State state = Disconnected;
    QString hostName = QStringLiteral("localhost");
    QString portText = QStringLiteral("6057");
    QString node = QStringLiteral("Brenlow");
    QString keyPath = QStringLiteral("Brenlow.key");
    QStringList keys;
    MsgTable msgTable;
    QHash<int, Answer> answers;
    bool busyFlag = false;
    bool logSendingMsg = false;
    const QColor sentLogColor = QColor(0, 200, 120);
};
