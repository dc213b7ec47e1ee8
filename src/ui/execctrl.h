#pragma once

#include "execflag.h"
#include "ui_execctrl.h"

#include <QDateTime>
#include <QFrame>

// The executor's status panel: twelve indicators that light up while one of
// the executor's conditions holds, and two lines for the target's error texts.
class ExecCtrl : public QFrame
{
    Q_OBJECT
public:
    explicit ExecCtrl(QWidget *parent = nullptr);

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

private:
    void showMessageLine();

    Ui::ExecCtrl ui;
    QString status;
    QString operatorWait;
};
