#include "execctrl.h"

#include "prompter.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {

QString cut(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    int keep = maxChars - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

} // namespace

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
    // The night's messages in a window of their own, the newest at the
    // bottom; the main window keeps its room for the schedule.
    messagesWin = std::make_unique<QWidget>();
    messagesWin->setWindowTitle(tr("Pravix / Messages"));
    auto *layout = new QVBoxLayout(messagesWin.get());
    messagesList = new QListWidget(messagesWin.get());
    messagesList->setObjectName(QStringLiteral("Messages"));
    messagesList->setUniformItemSizes(true);
    layout->addWidget(messagesList);
    messagesWin->resize(640, 320);
    connect(ui.ShowMessages, &QPushButton::clicked, this, &ExecCtrl::showMessages);
}

ExecCtrl::~ExecCtrl() = default;

void ExecCtrl::showMessages()
{
    messagesWin->show();
    messagesWin->raise();
    messagesWin->activateWindow();
    messagesList->scrollToBottom();
}

QDateTime ExecCtrl::now() const
{
    return QDateTime::currentDateTime();
}

QString ExecCtrl::messageItemText(const Message &m)
{
    return m.at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("  ")
            + QString(m.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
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
    ui.ErrMsg->setText(cut(msg, MaxMessageChars));
}

void ExecCtrl::setStatusMsg(const QString &msg)
{
    // No text from a file or the wire can make the line or the box slow.
    status = cut(msg, MaxMessageChars);
    showMessageLine();
    // A message cleared, or said again, adds nothing to the list.
    if (status.isEmpty() || (!messageList.isEmpty() && messageList.last().text == status))
        return;
    const Message m{now(), status};
    messageList.append(m);
    auto *item = new QListWidgetItem(messageItemText(m));
    item->setToolTip(status);
    messagesList->addItem(item);
    if (messageList.size() > MaxMessages) {
        messageList.removeFirst();
        delete messagesList->takeItem(0);
    }
    messagesList->scrollToBottom();
    ui.ShowMessages->setText(tr("Messages (%1)").arg(messageList.size()));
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
    ui.ErrRemoteMsg->setText(cut(msg, MaxMessageChars));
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
