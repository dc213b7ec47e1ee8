#pragma once

#include "amsg.h"
#include "msgtable.h"
#include "ui_stars.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class ConnectStat;
class QLabel;
class QTcpSocket;

// This node's STARS client: logs in with a key from the key file, answers
// Hello/Help/IsBusy by itself, hands every other message on by kind and sends
// commands, answers and events. What it shows is the connection panel.
class Stars : public QFrame
{
    Q_OBJECT

public:
    explicit Stars(QWidget *parent = nullptr);
    ~Stars() override;

    // The six column-header labels, so that the owner can hide them.
    QList<QLabel *> headerLabels() const { return headerLabelList; }

    // The panel's four settings fields.
    void setHost(const QString &host);
    void setPort(const QString &port);
    void setNodeName(const QString &name);
    void setKeyFile(const QString &path);
    QString host() const;
    QString port() const;
    QString nodeName() const;
    QString keyFile() const;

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

    // 0 Disconnected, 1 Connecting, 2 Connected (ConnectStat::State).
    int connectionState() const;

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

public slots:
    void connectToStars();
    void setBusy(bool f);
    bool busy() const;
    void setLogSendingMsg(bool f);
    void sendOk(const AMsg &aMsg);
    void sendAns(const AMsg &aMsg, const QString &ans);
    void sendEvent(const QString &fromCh, const QString &event);
    void sendCmd(const QString &fromCh, const QString &to, const QString &cmd);
    void sendCmdV(const QString &fromCh, const QString &to, const QString &cmd, const QString &val);
    bool isConnected() const;

private slots:
    void disconnectedFromStars();
    void receive();
    void closeConnection();
    void newHost();
    void newPort();

private:
    bool sendKey(const QString &challenge);
    bool loadKeys();
    void dispatch(const QString &line);
    void answerBuiltIn(const AMsg &m);
    QString sendLine(const QString &line);

    Ui::Stars ui;
    QTcpSocket *socket = nullptr;
    ConnectStat *connectStat = nullptr;
    QStringList keys;
    MsgTable msgTable;
    QHash<int, Answer> answers;
    QList<QLabel *> headerLabelList;
    bool busyFlag = false;
    bool logSendingMsg = false;
    const QColor sentLogColor = QColor(0, 200, 120);
};
