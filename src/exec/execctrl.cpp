/*
 * Shows the executor's status on a panel: each indicator label is painted in an on or off
 * background colour through setStat, the constructor starts every listed indicator off with both
 * message lines empty, and the two message setters put text on their lines.
 */
#include "execctrl.h"

ExecCtrl::ExecCtrl(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);
    const QList<QLabel *> indicators = {
        ui.TargetReady, ui.InXAFSMeas, ui.MonoChanging, ui.ICGasesChanging,
        ui.SHolderMoving, ui.DarkMeasuring, ui.BusyAskingBlockNum, ui.ErrRemote,
        ui.MainThMoving, ui.ErrStartingXafsMeas, ui.HOCMChanging, ui.ErrSHolderMove,
    };
    for (QLabel *l : indicators)
        setStat(l, false);
    ui.ErrMsg->setText(QString());
    ui.ErrRemoteMsg->setText(QString());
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
    // A null widget is ignored, so a missing indicator does no harm.
    const QString wanted = f ? onStyle() : offStyle();
    // Assigning a style sheet repolishes the widget; skip it when nothing changes.
    if (p->styleSheet() != wanted)
        p->setStyleSheet(wanted);
}

void ExecCtrl::setErrMsg(const QString &msg)
{
    ui.ErrMsg->setText(msg);
}

void ExecCtrl::setErrRemoteMsg(const QString &msg)
{
    ui.ErrRemoteMsg->setText(msg);
}
