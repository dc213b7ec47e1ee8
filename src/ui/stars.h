#pragma once

#include "amsg.h"
#include "starsclient.h"
#include "ui_stars.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class ConnectStat;
class QLabel;

// The STARS connection panel: this node's name, the key file, the server's
// host and port, the connect button and the state, as a view of a client.
// The panel has a client of its own until it is given the session's; its
// signals and slots are the client's, so it can stand for it.
class Stars : public QFrame
{
    Q_OBJECT

public:
    explicit Stars(QWidget *parent = nullptr);
    ~Stars() override;

    // Shows and drives client instead of the panel's own; the fields take
    // the client's settings.
    void setClient(StarsClient *client);
    StarsClient *client() const { return c; }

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

    void addMsg(int id, const QString &msg, const QString &help) { c->addMsg(id, msg, help); }
    int msgId(const QString &msg) const { return c->msgId(msg); }
    QString helpOf(const QString &msg) const { return c->helpOf(msg); }
    QString msgList() const { return c->msgList(); }
    const QList<MsgEntry> &messages() const { return c->messages(); }
    void addAnsweredMsg(int id, const QString &msg, const QString &help, const StarsClient::Answer &answer)
    {
        c->addAnsweredMsg(id, msg, help, answer);
    }
    int connectionState() const { return c->connectionState(); }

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
    void connectToStars() { c->connectToStars(); }
    void setBusy(bool f) { c->setBusy(f); }
    bool busy() const { return c->busy(); }
    void setLogSendingMsg(bool f) { c->setLogSendingMsg(f); }
    void sendOk(const AMsg &aMsg) { c->sendOk(aMsg); }
    void sendAns(const AMsg &aMsg, const QString &ans) { c->sendAns(aMsg, ans); }
    void sendEvent(const QString &fromCh, const QString &event) { c->sendEvent(fromCh, event); }
    void sendCmd(const QString &fromCh, const QString &to, const QString &cmd) { c->sendCmd(fromCh, to, cmd); }
    void sendCmdV(const QString &fromCh, const QString &to, const QString &cmd, const QString &val)
    {
        c->sendCmdV(fromCh, to, cmd, val);
    }
    bool isConnected() const { return c->isConnected(); }

private slots:
    void newHost();
    void newPort();

private:
    void bind();

    Ui::Stars ui;
    std::unique_ptr<StarsClient> own;
    QPointer<StarsClient> c;
    QList<QMetaObject::Connection> bound;
    ConnectStat *connectStat = nullptr;
    QList<QLabel *> headerLabelList;
};
