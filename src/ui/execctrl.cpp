#include "execctrl.h"

#include "prompter.h"

ExecCtrl::ExecCtrl(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);
    const QList<QLabel *> indicators = {
        ui.TargetReady, ui.InXAFSMeas, ui.MonoChanging, ui.ICGasesChanging,
        ui.SHolderMoving, ui.DarkMeasuring, ui.BusyAskingBlockNum, ui.ErrRemote,
        ui.MainThMoving, ui.ErrStartingXafsMeas, ui.HOCMChanging, ui.ErrSHolderMove,
    };
    for (QLabel *l : indicators + QList<QLabel *>{ui.WaitingForBeam}) {
        setStat(l, false);
        // On a narrow screen an indicator takes two lines rather than
        // widening the window.
        l->setWordWrap(true);
    }
    // Long messages wrap too: a run's texts never widen the window.
    for (QLabel *l : {ui.ErrMsg, ui.ErrRemoteMsg, ui.StatusMsg})
        l->setWordWrap(true);
    ui.ErrMsg->setText(QString());
    ui.ErrRemoteMsg->setText(QString());
    ui.StatusMsg->setText(QString());
}

QString ExecCtrl::onStyle()
{
    return QStringLiteral("background-color: rgb(211, 255, 241);");
}

QString ExecCtrl::offStyle()
{
    return QStringLiteral("background-color: rgb(176, 192, 192);");
}

void ExecCtrl::setStat(QWidget *p, bool f)
{
    if (!p)
        return;
    const QString wanted = f ? onStyle() : offStyle();
    // Assigning a style sheet repolishes the widget; skip it when nothing changes.
    if (p->styleSheet() != wanted)
        p->setStyleSheet(wanted);
}

void ExecCtrl::setErrMsg(const QString &msg)
{
    ui.ErrMsg->setText(msg);
}

void ExecCtrl::setStatusMsg(const QString &msg)
{
    status = msg;
    showMessageLine();
}

void ExecCtrl::showOperatorWait(int count, const QDateTime &since)
{
    operatorWait = Prompter::waitingText(count, since);
    showMessageLine();
}

void ExecCtrl::showMessageLine()
{
    // The wait first; a message set meanwhile (the connection lost, a
    // stall) stays in view below it.
    QString text = operatorWait;
    if (!status.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + status;
    ui.StatusMsg->setText(text);
}

void ExecCtrl::setWaitingForBeam(bool f)
{
    setStat(ui.WaitingForBeam, f);
}

void ExecCtrl::setErrRemoteMsg(const QString &msg)
{
    ui.ErrRemoteMsg->setText(msg);
}

QLabel *ExecCtrl::indicator(ExecFlag flag) const
{
    switch (flag) {
    case ExecFlag::TargetReady:
        return ui.TargetReady;
    case ExecFlag::MainThMoving:
        return ui.MainThMoving;
    case ExecFlag::SHolderMoving:
        return ui.SHolderMoving;
    case ExecFlag::ICGasesChanging:
        return ui.ICGasesChanging;
    case ExecFlag::HOCMChanging:
        return ui.HOCMChanging;
    case ExecFlag::MonoChanging:
        return ui.MonoChanging;
    case ExecFlag::DarkMeasuring:
        return ui.DarkMeasuring;
    case ExecFlag::InXAFSMeas:
        return ui.InXAFSMeas;
    case ExecFlag::ErrStartingXafsMeas:
        return ui.ErrStartingXafsMeas;
    case ExecFlag::ErrRemote:
        return ui.ErrRemote;
    case ExecFlag::ErrSHolderMove:
        return ui.ErrSHolderMove;
    case ExecFlag::BusyAskingBlockNum:
        return ui.BusyAskingBlockNum;
    }
    return nullptr;
}

void ExecCtrl::setFlag(ExecFlag flag, bool f)
{
    setStat(indicator(flag), f);
}
