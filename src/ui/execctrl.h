#pragma once

#include "execflag.h"
#include "ui_execctrl.h"

#include <QDateTime>
#include <QFrame>
#include <QList>

#include <memory>

class QListWidget;

// The executor's status panel: twelve indicators that light up while one of
// the executor's conditions holds, and two lines for the target's error texts.
class ExecCtrl : public QFrame
{
    Q_OBJECT
public:
    explicit ExecCtrl(QWidget *parent = nullptr);
    ~ExecCtrl() override;

    const Ui::ExecCtrl &form() const { return ui; }
    // The indicator of a flag.
    QLabel *indicator(ExecFlag flag) const;

    static QString onStyle();
    static QString offStyle();

public slots:
    void setStat(QWidget *p, bool f);
    void setFlag(ExecFlag flag, bool f);
    void setErrMsg(const QString &msg);
    void setErrRemoteMsg(const QString &msg);
    // The run holds for the ring current (BEAM_CURRENT): lost, or settling.
    void setWaitingForBeam(bool f);
    // The message line: connection, stalled waits, recording.
    void setStatusMsg(const QString &msg);
    // Open operator prompts head the message line while they wait, above
    // the last message; the line is that message again once they are
    // answered.
    void showOperatorWait(int count, const QDateTime &since);

public:
    // The message set last, whether or not a wait covers it.
    const QString &statusMsg() const { return status; }

    // Every message of the line, oldest first, with when it came; the
    // "Messages" button opens the window that lists them dated. The oldest
    // go beyond MaxMessages.
    struct Message {
        QDateTime at;
        QString text;
    };
    const QList<Message> &messages() const { return messageList; }
    static constexpr int MaxMessages = 1000;
    // The longest message shown; the rest is cut with "…".
    static constexpr int MaxMessageChars = 600;
    static QString messageItemText(const Message &m);
    // The window of the messages, and its list.
    QWidget *messagesWindow() const { return messagesWin.get(); }
    QListWidget *messagesBox() const { return messagesList; }
    void showMessages();

protected:
    // When a message comes; tests put in a fixed clock.
    virtual QDateTime now() const;

private:
    void showMessageLine();

    Ui::ExecCtrl ui;
    QString status;
    QString operatorWait;
    QList<Message> messageList;
    std::unique_ptr<QWidget> messagesWin;
    QListWidget *messagesList = nullptr;
};
