/*
 * One operator request shown as a row: it displays the message and emits ok when its OK button is
 * clicked or Enter or Return is pressed, and it keeps the prompt type and the time it was opened
 * for whoever reads them.
 */
#include "prompt.h"

#include <QKeyEvent>

Prompt::Prompt(const QString &msg, PromptType pType, QWidget *parent)
    : QFrame(parent)
    , pType(pType)
{
    ui.setupUi(this);
    ui.PromptMsg->setText(msg);
    // The focused OK answers to Enter as in a dialog.
    ui.PromptOk->setAutoDefault(true);
    connect(ui.PromptOk, &QPushButton::clicked, this, &Prompt::ok);
}

void Prompt::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ui.PromptOk->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

QString Prompt::message() const
{
    return ui.PromptMsg->text();
}
